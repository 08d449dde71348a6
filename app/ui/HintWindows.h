// The browse hint TForm7b and the free-space confirmation TForm7c: created for one showing each.
#pragma once

#include "app/ui/MessageBoxes.h"
#include "app/ui/SkinnedWindow.h"

class QCheckBox;

class TForm7b : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm7b(QWidget* parent = nullptr);
    QLabel* InfoLabel() const { return m_infoLabel; }
    QCheckBox* Check1() const { return m_check1; }
    PictureButton* Button1() const { return m_button1; }
    // Ok: a ticked box switches the hint off for this run and later ones.
    void Button1Click();

private:
    QLabel* m_infoLabel;
    QCheckBox* m_check1;
    PictureButton* m_button1;
};

class TForm7c : public QuestionWindow {
    Q_OBJECT
public:
    explicit TForm7c(QWidget* parent = nullptr);
    QLabel* InfoLabel1() const { return m_infoLabel1; }
    QLabel* InfoLabel2() const { return m_infoLabel2; }

private:
    QLabel* m_infoLabel1;
    QLabel* m_infoLabel2;
};

// Creates the browse hint, shows it modally and releases it.
void ShowBrowseHint();
// Creates the free-space confirmation, shows it modally, releases it and gives its answer.
Answer AskAnalyseFreeSpace();
