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
    // "Show all", beside Close only while the box offers a list (OfferList).
    PictureButton* Button2() const { return m_button2; }
    // Whether the next showing offers the list; cleared by every showing.
    void OfferList(bool offer);
    // True when the last showing was closed by "Show all".
    bool ListAsked() const { return m_listAsked; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_infoLabel;
    PictureButton* m_button1;
    PictureButton* m_button2;
    bool m_listAsked = false;
};

// A window that asks a yes/no question: its answer is No on every showing and becomes Yes only
// when its Yes button (`Button1`) closes it; No (`Button2`) or any other close answers No.
class QuestionWindow : public SkinnedWindow {
    Q_OBJECT
public:
    PictureButton* Button1() const { return m_button1; }
    PictureButton* Button2() const { return m_button2; }
    Answer Result() const { return m_answer; }

protected:
    using SkinnedWindow::SkinnedWindow;
    // Adds Yes and No, 85×25, at `top`.
    void AddAnswerButtons(int top, int yesLeft, int noLeft);
    void showEvent(QShowEvent* event) override;

private:
    PictureButton* m_button1 = nullptr;
    PictureButton* m_button2 = nullptr;
    Answer m_answer = Answer::No;
};

class TForm6b : public QuestionWindow {
    Q_OBJECT
public:
    explicit TForm6b(QWidget* parent = nullptr);
    QLabel* InfoLabel() const { return m_infoLabel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_infoLabel;
};

// The single instances, created with the permanent windows at start (or on first use); they
// live as long as their parent.
extern QPointer<TForm6a> Form6a;
extern QPointer<TForm6b> Form6b;
void CreateMessageBoxes(QWidget* parent);

// Shows `text` in the information box, modally.
void ShowInfoBox(const QString& text);
// Shows `text` in the information box with a "Show all" button beside Close; true when the
// user chose "Show all".
bool ShowInfoBoxOfferingList(const QString& text);
// Asks `text` in the confirmation box; Yes only when the Yes button closed it.
Answer AskYesNo(const QString& text);
