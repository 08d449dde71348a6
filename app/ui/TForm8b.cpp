// The games window.
#include "app/ui/TForm8b.h"
#include "app/AppState.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/PromoLinks.h"
#include "app/ui/Skin.h"

namespace {

// Passed to the SkinnedWindow base together with the 420 by 400 window size, the "games" skin name
// and desktop placement.
constexpr int kDragBandBottom = 40;
// The twelve tiles form a grid of four columns and three rows: tile t takes column t % 4 and row t
// / 4, so tile 6 sits at x 216, y 120.
constexpr std::array<int, 4> kColumns{8, 112, 216, 320};
constexpr std::array<int, 3> kRows{32, 120, 208};
// A caption starts 72 px below its row's top, so tile 6's caption starts at y 192, just below a
// picture that is 64 or 67 px high.
constexpr int kCaptionBelowPicture = 72;

constexpr const char* kInvitation =
    "Play Free Games from Tarnwick! Join your counterparts from all over the world and beat your "
    "best score - upload your score to our Web site! ";

// Tile 8 gives (8, 208) with size 90 by 67, and tile 5 gives (112, 120) with size 85 by 64; only
// tiles 8 and 9 take the larger size.
QRect PictureRect(int tile) {
    const QPoint topLeft(kColumns[tile % 4], kRows[tile / 4]);
    const bool large = tile == 8 || tile == 9; // Image09 and Image10
    return {topLeft, large ? QSize(90, 67) : QSize(85, 64)};
}

// A caption is 90 px wide and starts 2 px left of its picture, which centres it over an 85 px
// picture. Tile 7 alone is moved to x 316 and made 95 px wide, so it ends at 411, inside the 420
// px window.
QRect CaptionRect(int tile) {
    const int top = kRows[tile / 4] + kCaptionBelowPicture;
    if (tile == 7) // Label08 holds the longest title
        return {316, top, 95, 14};
    return {kColumns[tile % 4] - 2, top, 90, 14};
}

} // namespace

TForm8b::TForm8b(QWidget* parent)
    : SkinnedWindow(parent, {420, 400}, "games", kDragBandBottom, Placement::OnDesktop) {
    setObjectName("TForm8b");
    AddTitle({140, 4}, LangText("Games", "Info1", "Try our games"));

    const QFont body = skin::Font(skin::Face::Verdana, 11);
    for (int tile = 0; tile < 12; ++tile) {
        // Two digits padded with '0': tile 0 gives "01" and tile 11 gives "12". These are the
        // suffixes of Image01 .. Image12 and Label01 .. Label12, which the accessors and tests
        // find by object name.
        const QString number = QStringLiteral("%1").arg(tile + 1, 2, 10, QLatin1Char('0'));
        const GameTile& game = GamePageLinks[tile];
        auto* picture = new QLabel(this);
        picture->setObjectName("Image" + number);
        picture->setGeometry(PictureRect(tile));
        picture->setPixmap(skin::Picture(game.picture, picture->size()));
        picture->setAccessibleName(QString::fromUtf8(game.title));
        m_images[tile] = picture;
        m_captions[tile] =
            m_skin->AddLabel("Label" + number, CaptionRect(tile), QString::fromUtf8(game.title),
                             body, skin::kBodyText, Qt::AlignCenter);
        m_captions[tile]->setAccessibleName(m_captions[tile]->text());
        // The picture and its caption both run ImageClick with the tile captured by value, so each
        // of the twelve lambdas keeps its own index.
        for (QLabel* part : {picture, m_captions[tile]})
            OnClick(part, [this, tile] { ImageClick(tile); });
        m_captions[tile]->setFocusPolicy(Qt::NoFocus); // one tab stop per game: its picture
    }

    // Three lines of the free fonts take the height the laid-out two lines of Verdana had.
    m_skin->AddLabel("InfoLabel", {12, 298, 397, 42}, QString::fromUtf8(kInvitation),
                     skin::Font(skin::Face::Arial, 11, true), skin::kBodyText, Qt::AlignCenter,
                     true);
    m_skin->AddLabel("LogoLabel1", {80, 342, 0, 0}, QStringLiteral("Games by Tarnwick:"),
                     skin::Font(skin::Face::Verdana, 11, true), skin::kBodyText);
    QLabel* home = m_skin->AddLabel("LogoLabel2", {212, 342, 0, 0}, ShownAddress(HomePageLink),
                                    LinkFont(11, true), skin::kLinkText);
    MakeLink(home, HomePageLink);

    m_button1 = AddButton("Button1", {166, 364, 85, 25}, "button85",
                          LangText("Buttons", "Close", "Close"), "LabelButton1");
    m_button1->Face()->setAccessibleName(m_button1->Caption()->text());
    // Close only accepts the dialog. Nothing is written to the settings here, unlike the exit
    // offer.
    connect(m_button1, &PictureButton::clicked, this, &QDialog::accept);
    SetDefaultButton(m_button1);
}

// `tile` indexes GamePageLinks directly. The constructor passes only 0 .. 11, so callers of this
// public method must keep to that range.
void TForm8b::ImageClick(int tile) {
    Host().shellOpen(QString::fromUtf8(GamePageLinks[tile].link));
}
