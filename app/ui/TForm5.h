// The about window TForm5: product, version, licence and the maker's two links.
#pragma once

#include "app/ui/SkinnedWindow.h"

class TForm5 : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    // The accessors hand out the child widgets that the constructor built; the window keeps them,
    // and a caller must not delete them.
    QLabel* VersionLabel() const { return m_versionLabel; }
    QLabel* InternetLabel1() const { return m_internetLabel1; }
    QLabel* InternetLabel2() const { return m_internetLabel2; }
    QLabel* MailLabel1() const { return m_mailLabel1; }
    QLabel* MailLabel2() const { return m_mailLabel2; }
    PictureButton* Button1() const { return m_button1; }

    // Called from the OnClick handlers on InternetLabel2 and MailLabel2.
    void InternetLabel2Click();
    void MailLabel2Click();

private:
    QLabel* m_versionLabel;
    QLabel* m_internetLabel1;
    QLabel* m_internetLabel2;
    QLabel* m_mailLabel1;
    QLabel* m_mailLabel2;
    PictureButton* m_button1;
};

// Null once the about window is destroyed.
extern QPointer<TForm5> Form5;
