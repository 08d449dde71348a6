// The information viewer TForm3: lines of text with a one-line summary, saved as a text file.
#pragma once

#include "app/ui/SkinnedWindow.h"

#include <QStringList>

class QPlainTextEdit;

class TForm3 : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // A caller clears the viewer, sets the summary, adds the lines, then shows it modally.
    void Clear();
    void SetSummary(const QString& text);
    void AddLine(const QString& line);
    const QStringList& Lines() const { return m_lines; }

    QPlainTextEdit* InfoList() const { return m_infoList; }
    QLabel* InfoLabel() const { return m_infoLabel; }
    PictureButton* Button1() const { return m_button1; }
    PictureButton* Button2() const { return m_button2; }

    // Save: asks for a file (starting in the program folder) and writes the lines to it.
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_infoList;
    QLabel* m_infoLabel;
    PictureButton* m_button1;
    PictureButton* m_button2;
    QStringList m_lines;
    QString m_lastFileName;
};

// A file name without an extension gets ".txt".
QString WithTextExtension(const QString& fileName);
// Writes `lines` as UTF-8, each followed by CR LF, replacing the file. False with `error` set when
// the file cannot be written.
bool WriteTextLines(const QString& fileName, const QStringList& lines, QString& error);

extern QPointer<TForm3> Form3;
