// The two hint windows.
#include "app/ui/HintWindows.h"
#include "app/AppState.h"
#include "app/ui/LangText.h"
#include "app/ui/Skin.h"

#include <QCheckBox>

namespace {

// The band value handed to SkinnedWindow for the browse hint.
constexpr int kFixedBandBottom = 40;
// The same value serves as the question window's band and as InfoLabel1's top, so the two stay
// equal.
constexpr int kInfoLabel1Top = 74;

constexpr const char* kBrowseAdvice =
    "You will save your search time if you remember the folder name where you have deleted the "
    "file(s). Please use the button \"Browse\" to find that folder and press \"Start\"";
constexpr const char* kFreeSpaceAdvice =
    "  The free file space on the disk is going to be analyzed now. It will take some time, but it "
    "will give the data concerning the files lost long ago. Perhaps, the software has already "
    "found what you searched for.";

} // namespace

TForm7b::TForm7b(QWidget* parent)
    : SkinnedWindow(parent, {300, 230}, "hint", kFixedBandBottom, Placement::OnDesktop) {
    setObjectName("TForm7b");
    AddTitle({18, 15}, LangText("Hint", "Hint", "Hint"));
    m_infoLabel = m_skin->AddLabel(
        "InfoLabel", {12, 72, 277, 80}, LangText("Hint", "Hint1", kBrowseAdvice),
        skin::Font(skin::Face::Verdana, 11, true), skin::kBodyText, Qt::AlignCenter, true);
    m_check1 =
        new QCheckBox(LangText("Brightfix", "Message16", "Do not show this window again"), this);
    m_check1->setObjectName("Check1");
    m_check1->setGeometry(Language == 4 ? 90 : 50, 174, 233, 17);
    m_check1->setFont(skin::Font(skin::Face::Verdana, 11));
    m_check1->setStyleSheet(skin::CheckBoxStyle());
    m_check1->setChecked(false);
    m_button1 = AddButton("Button1", {110, 196, 85, 25}, "button85",
                          LangText("Buttons", "Ok", "Ok"), "LabelButton1");
    connect(m_button1, &PictureButton::clicked, this, &TForm7b::Button1Click);
    // Enter and Escape close it as Ok does, keeping the box's tick.
    SetDefaultButton(m_button1);
    SetEscapeAction([this] { Button1Click(); });
}

// An unticked box leaves ShowHint alone. A ticked one clears both the value in memory and the
// stored setting. The window closes either way, and Escape and Enter come through here too.
void TForm7b::Button1Click() {
    if (m_check1->isChecked()) {
        ShowHint = false;
        StoreShowHint(false);
    }
    accept();
}

TForm7c::TForm7c(QWidget* parent)
    : QuestionWindow(parent, {299, 230}, "hint", kInfoLabel1Top, Placement::OnMainWindow) {
    setObjectName("TForm7c");
    AddTitle({18, 15}, LangText("Hint", "Hint", "Hint"));
    m_infoLabel1 = m_skin->AddLabel(
        "InfoLabel1", {10, kInfoLabel1Top, 280, 77}, LangText("Hint", "Hint2", kFreeSpaceAdvice),
        skin::Font(skin::Face::Verdana, 11, true), skin::kBodyText, Qt::AlignCenter, true);
    m_infoLabel2 = m_skin->AddLabel(
        "InfoLabel2", {8, 168, 281, 14}, LangText("Buttons", "Continu", "Continue") + " ?",
        skin::Font(skin::Face::Verdana, 12, true), skin::kBodyText, Qt::AlignCenter);
    AddAnswerButtons(196, 54, 154);
}

void ShowBrowseHint() {
    // The window lives on the stack with the main window as parent, so it is destroyed when this
    // function returns.
    TForm7b hint(MainWindow());
    hint.ShowModal();
}

Answer AskAnalyseFreeSpace() {
    TForm7c confirmation(MainWindow());
    // The answer is read after the modal loop ends and before the window goes out of scope.
    confirmation.ShowModal();
    return confirmation.Result();
}
