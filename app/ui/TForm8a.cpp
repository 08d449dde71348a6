// The exit offer.
#include "app/ui/TForm8a.h"
#include "app/AppState.h"
#include "app/ui/LangText.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/PromoLinks.h"
#include "app/ui/Skin.h"
#include "app/ui/TForm8b.h"

#include <QCheckBox>

#include <algorithm>

namespace {

// Also the upper bound for the check box's width.
constexpr int kClientWidth = 320;
constexpr int kDragBandBottom = 40;
// Pixels between the translated "Try" word and the product name link.
constexpr int kProductNameGap = 8;
const QColor kMaroon{0x80, 0x00, 0x00};

} // namespace

TForm8a::TForm8a(QWidget* parent)
    : SkinnedWindow(parent, {kClientWidth, 300}, "offer", kDragBandBottom, Placement::OnDesktop) {
    setObjectName("TForm8a");
    const QFont body = skin::Font(skin::Face::Verdana, 11);
    const QFont bold = skin::Font(skin::Face::Verdana, 11, true);
    const Qt::Alignment centre = Qt::AlignCenter;

    // For Language 2 the action line uses skin::kEightPointPixels instead of 12.
    m_skin->AddLabel(
        "ActionLabel", {8, 14, 305, 15},
        LangText("Brightfix", "Message10", "Have a slow PC or system errors?"),
        skin::Font(skin::Face::Arial, Language == 2 ? skin::kEightPointPixels : 12, true), kMaroon,
        centre);
    m_skin->AddLabel("Label01", {110, 46, 200, 30},
                     LangText("Brightfix", "Message11",
                              "Brightfix makes your PC error-free and more efficient !"),
                     bold, skin::kBodyText, centre, true);
    // Label02's geometry must be final here, because Label03's x is taken from it: a width of 22
    // gives right() 175, so Label03 starts at 175 + 1 + 8 = 184.
    m_label02 = m_skin->AddLabel("Label02", {154, 92, 0, 0},
                                 LangText("Brightfix", "Message12", "Try"), body, skin::kBodyText);
    // The product name follows the translated "Try" word.
    m_label03 =
        m_skin->AddLabel("Label03", {m_label02->geometry().right() + 1 + kProductNameGap, 92, 0, 0},
                         QStringLiteral("Brightfix"), LinkFont(11, true), skin::kLinkText);
    MakeLink(m_label03, ProductPageLink);
    m_skin->AddLabel("Label04", {110, 110, 200, 14},
                     " - " + LangText("Brightfix", "Message13", "free 30 day trial"), body,
                     skin::kBodyText, centre);
    m_skin->AddLabel("Label05", {110, 134, 200, 45},
                     "   " + LangText("Brightfix", "Message14",
                                      "Only now you can get a unique discount - 20% off !"),
                     body, skin::kBodyText, centre, true);
    QLabel* buy = m_skin->AddLabel("Label06", {54, 186, 200, 14},
                                   LangText("Brightfix", "Message15", "Buy now !"),
                                   LinkFont(11, false), skin::kLinkText, centre);
    // "Buy now !" opens PurchaseLink.
    MakeLink(buy, PurchaseLink);

    m_check1 =
        new QCheckBox(LangText("Brightfix", "Message16", "Do not show this window again"), this);
    m_check1->setObjectName("Check1");
    m_check1->setFont(body);
    m_check1->setStyleSheet(skin::CheckBoxStyle());
    // A longer translation widens the box up to the window's edge.
    const int left = Language == 4 ? 110 : 72;
    // Clamped between 211 and the room left to the window's edge: with left 72 the upper bound is
    // 248, so a hint of 300 gives 248 and a hint of 150 gives 211; with left 110 the upper bound
    // 210 is raised to 211 by max, so the width is always 211.
    const int width =
        std::clamp(m_check1->sizeHint().width(), 211, std::max(211, kClientWidth - left));
    m_check1->setGeometry(left, 206, width, 17);
    // Unticked on every new window, since no earlier choice is loaded into it.
    m_check1->setChecked(false);
    m_check1->setAccessibleName(m_check1->text());

    m_skin->AddLabel("Label07", {16, 238, 0, 0}, QStringLiteral("Example Software:"), body,
                     skin::kBodyText);
    QLabel* site = m_skin->AddLabel("Label08", {140, 238, 0, 0}, ShownAddress(ProductSiteLink),
                                    LinkFont(11, true), skin::kLinkText);
    MakeLink(site, ProductSiteLink);

    m_button1 = AddButton("Button1", {110, 264, 85, 25}, "button85",
                          LangText("Buttons", "Close", "Close"), "LabelButton1");
    // The picture face takes the caption's text as its accessible name.
    m_button1->Face()->setAccessibleName(m_button1->Caption()->text());
    connect(m_button1, &PictureButton::clicked, this, &TForm8a::Button1Click);
    // Enter and Escape close it as Close does, keeping the box's tick.
    SetDefaultButton(m_button1);
    SetEscapeAction([this] { Button1Click(); });
}

void TForm8a::Button1Click() {
    // Only a ticked box stores anything; an unticked box never stores true back.
    if (m_check1->isChecked())
        StoreShowLastWindow1(false);
    accept();
}

void ShowExitWindows() {
    // The two windows appear one after the other, each modal and each gated by its own flag, with
    // the offer first.
    if (ShowLastWindow1) {
        // A local object: it is destroyed when ShowModal returns and the block ends.
        TForm8a offer;
        offer.ShowModal();
    }
    if (ShowLastWindow2) {
        TForm8b games;
        games.ShowModal();
    }
}
