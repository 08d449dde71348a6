// The information and confirmation boxes.
#include "app/ui/MessageBoxes.h"
#include "app/ui/LangText.h"
#include "app/ui/Skin.h"

// Guarded pointers that turn null when a box is destroyed with its parent, so CreateMessageBoxes
// builds it again on the next call.
QPointer<TForm6a> Form6a;
QPointer<TForm6b> Form6b;

namespace {

constexpr QSize kBoxSize{300, 150};
// The message's pixel size, and the smallest it shrinks to when a long message must fit.
constexpr int kMessagePixels = 12;
constexpr int kSmallestMessagePixels = 8;
// The label's top is also handed to SkinnedWindow by both boxes, so the label and what the window
// places by that value stay in step.
constexpr int kInfoLabelTop = 56;
const QRect kInfoLabelRect{10, kInfoLabelTop, 280, 52};
// Close alone sits in the middle; beside "Show all" the two sit where Yes and No do.
const QRect kCloseRect{110, 114, 85, 25};
// These are the same places AddAnswerButtons(114, 54, 154) gives Yes and No, so both boxes' pairs
// line up; 54 + 85 leaves a 15-pixel gap before 154.
const QRect kLeftButtonRect{54, 114, 85, 25};
const QRect kRightButtonRect{154, 114, 85, 25};

QLabel* AddMessageLabel(Skin& skin) {
    return skin.AddLabel("InfoLabel", kInfoLabelRect, QString(),
                         skin::Font(skin::Face::Verdana, kMessagePixels, true), skin::kBodyText,
                         Qt::AlignCenter, true);
}

} // namespace

// Both buttons exist from the start; Show all is only shown or hidden later by OfferList.
TForm6a::TForm6a(QWidget* parent)
    : SkinnedWindow(parent, kBoxSize, "infobox", kInfoLabelTop, Placement::OnMainWindow) {
    setObjectName("TForm6a");
    AddTitle({14, 11}, LangText("Messages", "Information", "Information"));
    m_infoLabel = AddMessageLabel(*m_skin);
    m_button1 = AddButton("Button1", kCloseRect, "button85", LangText("Buttons", "Close", "Close"));
    connect(m_button1, &PictureButton::clicked, this, &QDialog::accept);
    m_button2 = AddButton("Button2", kLeftButtonRect, "button85",
                          LangText("Buttons", "ShowAll", "Show all"));
    m_button2->Face()->setAccessibleName(LangText("Buttons", "ShowAll", "Show all"));
    // The choice is recorded before accept(), so ListAsked is already true when ShowModal returns.
    connect(m_button2, &PictureButton::clicked, this, [this] {
        m_listAsked = true;
        accept();
    });
    OfferList(false);
    SetDefaultButton(m_button1);
}

// Moves Close's face and, when present, its caption together; Show all was created at the left
// place and never moves.
void TForm6a::OfferList(bool offer) {
    m_button2->SetVisible(offer);
    const QRect close = offer ? kRightButtonRect : kCloseRect;
    m_button1->Face()->setGeometry(close);
    if (m_button1->Caption())
        m_button1->Caption()->setGeometry(close);
}

// Clearing the choice before the box appears makes a close by Escape or the title bar report false
// after an earlier Show all; the text is fitted here because callers set it just before showing.
void TForm6a::showEvent(QShowEvent* event) {
    m_listAsked = false;
    ShrinkTextToFit(m_infoLabel, kMessagePixels, kSmallestMessagePixels);
    SkinnedWindow::showEvent(event);
}

// Each button stores its answer before closing, so Result is final when the modal run returns.
void QuestionWindow::AddAnswerButtons(int top, int yesLeft, int noLeft) {
    m_button1 =
        AddButton("Button1", {yesLeft, top, 85, 25}, "button85", LangText("Buttons", "Yes", "Yes"));
    m_button2 =
        AddButton("Button2", {noLeft, top, 85, 25}, "button85", LangText("Buttons", "No", "No"));
    connect(m_button1, &PictureButton::clicked, this, [this] {
        m_answer = Answer::Yes;
        accept();
    });
    connect(m_button2, &PictureButton::clicked, this, [this] {
        m_answer = Answer::No;
        reject();
    });
}

// Every showing starts from No, so an answer never carries over to the next question; the
// keyboard starts on No too, so a stray Enter never answers Yes.
void QuestionWindow::showEvent(QShowEvent* event) {
    m_answer = Answer::No;
    m_button2->Face()->setFocus();
    SkinnedWindow::showEvent(event);
}

TForm6b::TForm6b(QWidget* parent)
    : QuestionWindow(parent, kBoxSize, "confirmbox", kInfoLabelTop, Placement::OnMainWindow) {
    setObjectName("TForm6b");
    AddTitle({14, 11}, LangText("Messages", "Confirmation", "Confirmation"));
    m_infoLabel = AddMessageLabel(*m_skin);
    AddAnswerButtons(114, 54, 154);
}

// Fits the message before QuestionWindow::showEvent resets the answer and puts focus on No.
void TForm6b::showEvent(QShowEvent* event) {
    ShrinkTextToFit(m_infoLabel, kMessagePixels, kSmallestMessagePixels);
    QuestionWindow::showEvent(event);
}

// Builds a box only when its pointer is null, so repeated calls reuse the same two windows.
void CreateMessageBoxes(QWidget* parent) {
    if (!Form6a)
        Form6a = new TForm6a(parent);
    if (!Form6b)
        Form6b = new TForm6b(parent);
}

void ShowInfoBox(const QString& text) {
    CreateMessageBoxes(MainWindow());
    Form6a->InfoLabel()->setText(text);
    Form6a->ShowModal();
}

// The offer holds for this showing only and is withdrawn afterwards, so a later ShowInfoBox shows
// Close alone; the choice is read after the box has closed.
bool ShowInfoBoxOfferingList(const QString& text) {
    CreateMessageBoxes(MainWindow());
    Form6a->OfferList(true);
    Form6a->InfoLabel()->setText(text);
    Form6a->ShowModal();
    Form6a->OfferList(false);
    return Form6a->ListAsked();
}

Answer AskYesNo(const QString& text) {
    CreateMessageBoxes(MainWindow());
    Form6b->InfoLabel()->setText(text);
    Form6b->ShowModal();
    return Form6b->Result();
}
