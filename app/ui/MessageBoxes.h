// The information box TForm6a and the confirmation box TForm6b, and the two calls through which
// every window informs the user or asks a yes/no question.
#pragma once

#include "app/ui/SkinnedWindow.h"

enum class Answer { No, Yes };

class TForm6a : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm6a(QWidget* parent = nullptr);
    QLabel* InfoLabel() const { return m_infoLabel; }
    PictureButton* Button1() const { return m_button1; }

private:
    QLabel* m_infoLabel;
    PictureButton* m_button1;
};

class TForm6b : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm6b(QWidget* parent = nullptr);
    QLabel* InfoLabel() const { return m_infoLabel; }
    PictureButton* Button1() const { return m_button1; }
    PictureButton* Button2() const { return m_button2; }
    Answer Result() const { return m_answer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_infoLabel;
    PictureButton* m_button1;
    PictureButton* m_button2;
    Answer m_answer = Answer::No;
};

// The single instances, created with the permanent windows at start (or on first use); they
// live as long as their parent.
extern QPointer<TForm6a> Form6a;
extern QPointer<TForm6b> Form6b;
void CreateMessageBoxes(QWidget* parent);

// Shows `text` in the information box, modally.
void ShowInfoBox(const QString& text);
// Asks `text` in the confirmation box; Yes only when the Yes button closed it.
Answer AskYesNo(const QString& text);
