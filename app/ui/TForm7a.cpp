// The caution window.
#include "app/ui/TForm7a.h"
#include "app/AppState.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/PromoLinks.h"
#include "app/ui/Skin.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QWindow>

#include <algorithm>

// Guarded pointer that Qt sets to null by itself once the caution window is destroyed.
QPointer<TForm7a> Form7a;

namespace {

// Used both as the window size and as the size the shape picture is drawn at, so the mask matches
// the window pixel for pixel.
constexpr QSize kClientSize{460, 459};
constexpr int kDragBandBottom = 40;
// Only pixels this close to an edge can be cut out of the window's shape.
constexpr int kBorderWidth = 8;
// Horizontal gap in pixels between the caution window and the search window it stands beside.
constexpr int kGapBesideWindow = 8;
const QColor kResultText{0xB0, 0x10, 0x10};

// The picture at one pixel per point, as the shape is cut from it.
QImage PictureImage(const QString& name, QSize size) {
    // Filled transparent first, so any area the SVG leaves unpainted stays transparent; the SVG is
    // stretched to fill `size`.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QWidget* TopLevelOf(const QWindow* handle) {
    // Linear search over the top-level widgets; a null handle matches nothing, so the result is
    // null.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (handle && widget->windowHandle() == handle)
            return widget;
    }
    return nullptr;
}

// The window a recovery scan runs in: the top modal window, or, when that is a message box or a
// question, the window that asked it; null when no recovery window asked.
QWidget* SearchWindowUnder(QWidget* modal) {
    QWidget* window = modal;
    // A skinned window is replaced by the widget of its transient parent, again and again; the
    // first window that is not skinned is the result, and a window with no handle or no known
    // parent ends the walk with null.
    while (window && qobject_cast<SkinnedWindow*>(window)) {
        const QWindow* handle = window->windowHandle();
        window = handle ? TopLevelOf(handle->transientParent()) : nullptr;
    }
    // The main window counts as no search window, so the caller falls back to parentWidget() and
    // places the window on the desktop.
    return window == MainWindow() ? nullptr : window;
}

QLabel* AddPicture(QWidget* window, const QString& name, const QRect& rect) {
    auto* picture = new QLabel(window);
    picture->setObjectName(name);
    picture->setGeometry(rect);
    return picture;
}

} // namespace

QRegion WindowShapeFromPicture(const QImage& picture) {
    const int width = picture.width();
    const int height = picture.height();
    // Below 2 pixels in width or height there is no pixel (1, 1) to take the key from, so the
    // whole rectangle is kept; it is empty for a zero size.
    if (width < 2 || height < 2)
        return QRegion(0, 0, width, height);
    const QRgb key = picture.pixel(1, 1);
    QRegion shape;
    for (int y = 0; y < height; ++y) {
        // The top and bottom 8 rows lie wholly in the border, while the other rows only have their
        // first and last 8 columns there; at 460x459 these are rows 0-7 and 451-458, and columns
        // 0-7 and 452-459.
        const bool wholeRow = y < kBorderWidth || y >= height - kBorderWidth;
        const auto inBorder = [&](int x) {
            return wholeRow || x < kBorderWidth || x >= width - kBorderWidth;
        };
        // Each row keeps the runs of pixels that are not key-coloured border pixels.
        int runStart = -1;
        // x goes up to width, where kept is false, so a run that reaches the right edge is still
        // closed and added.
        for (int x = 0; x <= width; ++x) {
            const bool kept = x < width && !(inBorder(x) && picture.pixel(x, y) == key);
            if (kept && runStart < 0)
                runStart = x;
            if (!kept && runStart >= 0) {
                // Each run becomes a rectangle one pixel high; for a row whose columns 0-7 and
                // 452-459 have the key colour, this gives QRect(8, y, 444, 1).
                shape += QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return shape;
}

TForm7a::TForm7a(QWidget* parent)
    : SkinnedWindow(parent, kClientSize, "caution", kDragBandBottom, Placement::OnDesktop) {
    setObjectName("TForm7a");
    // Not modal, so showing it never blocks the recovery window it appears beside.
    setModal(false);
    // The mask is cut from the same picture at the client size, so border pixels of the key colour
    // become see-through and click-through.
    setMask(WindowShapeFromPicture(PictureImage("caution", kClientSize)));

    const QFont body = skin::Font(skin::Face::Verdana, 11);
    const QFont bold = skin::Font(skin::Face::Verdana, 11, true);
    const Qt::Alignment centre = Qt::AlignCenter;
    // For Language 2 the title uses skin::kEightPointPixels instead of 12.
    const QFont titleFont =
        skin::Font(skin::Face::Verdana, Language == 2 ? skin::kEightPointPixels : 12, true);
    m_skin->AddLabel("Label01", {86, 12, 360, 13},
                     LangText("Brightfix", "Caution", "Lazarine Intelligence System caution"),
                     titleFont, skin::kTitleText, Qt::AlignLeft | Qt::AlignVCenter, true);
    m_skin->AddLabel("Label02", {16, 36, 430, 28},
                     LangText("Brightfix", "Message4",
                              "The following system errors and unwanted components were detected "
                              "while the disk scanning:"),
                     bold, skin::kBodyText, centre, true);
    // Label03 to Label05 sit at y 66, 84 and 102; they stay empty until ShowResults fills them.
    for (int line = 0; line < 3; ++line) {
        m_results[line] =
            m_skin->AddLabel(QStringLiteral("Label0%1").arg(line + 3),
                             {16, 66 + 18 * line, 430, 14}, QString(), bold, kResultText, centre);
    }
    m_skin->AddLabel("Label06", {16, 120, 430, 31},
                     LangText("Brightfix", "Message5",
                              "All these items make the scanning process slower as well as the "
                              "operation of your PC."),
                     body, skin::kBodyText, centre, true);
    QLabel* logo = AddPicture(this, "LogoImage", {24, 150, 104, 106});
    logo->setPixmap(skin::Picture("brightfix-logo", logo->size()));
    m_skin->AddLabel("Label07", {156, 156, 0, 0},
                     LangText("Brightfix", "Message61", "How to fix it"), bold, skin::kBodyText);
    m_skin->AddLabel("Label08", {156, 174, 282, 37},
                     LangText("Brightfix", "Message62",
                              "Download Brightfix software and make your PC error-free and more "
                              "efficient!"),
                     body, skin::kBodyText, centre, true);
    m_skin->AddLabel(
        "Label09", {156, 214, 258, 40},
        LangText("Brightfix", "Message7", "Please learn more while scanning is being performed."),
        body, skin::kBodyText, centre, true);
    QLabel* more = m_skin->AddLabel("Label10", {426, 226, 0, 0}, QStringLiteral(">>"),
                                    LinkFont(11, true), skin::kLinkText);
    // MakeLink opens ProEditionLink when ">>" is clicked.
    MakeLink(more, ProEditionLink);

    QLabel* download = AddPicture(this, "DownLoadButton", {11, 258, 137, 24});
    download->setPixmap(skin::Picture("download", download->size()));
    download->setAccessibleName(QStringLiteral("Download"));
    // The picture works as a button through OnClick and opens the professional download.
    OnClick(download, [this] { DownLoadButtonClick(); });

    m_skin->AddLabel("Label15", {16, 288, 430, 14},
                     LangText("Brightfix", "Message8",
                              "Advice: Install Brightfix after finishing of recovering process."),
                     body, skin::kBodyText, centre);
    m_skin->AddLabel("Label11", {16, 306, 430, 28},
                     LangText("Brightfix", "Message9",
                              "Easy to use solutions for daily care to keep your PC in a good "
                              "shape without wasting your personal time!"),
                     body, skin::kBodyText, centre, true);
    m_skin->AddLabel("Label12", {106, 340, 241, 13},
                     QStringLiteral("Brightfix is a product of Example Software"), body,
                     skin::kBodyText, centre);
    QLabel* site = m_skin->AddLabel("Label13", {162, 360, 0, 0}, ShownAddress(ProductSiteLink),
                                    LinkFont(11, true), skin::kLinkText);
    MakeLink(site, ProductSiteLink);

    m_closeButton = AddPicture(this, "CloseButton", {167, 384, 125, 30});
    m_closeButton->setPixmap(skin::Picture("close125", m_closeButton->size()));
    m_closeLabel =
        m_skin->AddLabel("CloseLabel", {180, 389, 97, 18}, LangText("Buttons", "Close", "Close"),
                         skin::Font(skin::Face::Verdana, 13, true), Qt::white, centre);
    // The picture and the caption on it both close the window and share one accessible name.
    for (QLabel* close : {m_closeButton, m_closeLabel}) {
        close->setAccessibleName(m_closeLabel->text());
        OnClick(close, [this] { CloseButtonClick(); });
    }
    m_closeLabel->setFocusPolicy(Qt::NoFocus); // one tab stop for Close: its picture
    // Escape hides the window in the same way as Close.
    SetEscapeAction([this] { CloseButtonClick(); });

    // Centred on the desktop when built; ShowResults may move it later.
    CentreWindow(this, nullptr);
}

void TForm7a::ShowResults(const QString& line1, const QString& line2, const QString& line3,
                          bool show) {
    const QString lines[] = {line1, line2, line3};
    for (int line = 0; line < 3; ++line) {
        m_results[line]->clear();
        m_results[line]->setText(lines[line]);
    }
    // Without `show`, only the texts change: a hidden window stays hidden, and a shown one keeps
    // its place.
    if (!show)
        return;
    // A modal recovery window blocks every window that is not its own: the caution window
    // becomes its transient child so it stays usable beside it.
    create();
    QWidget* modal = QApplication::activeModalWidget();
    // The caution window itself is never taken as the search window or the question.
    if (modal == this)
        modal = nullptr;
    QWidget* searchWindow = modal ? SearchWindowUnder(modal) : nullptr;
    // With no search window, the window's own parent is the owner, through its top-level window.
    QWidget* owner = searchWindow ? searchWindow : parentWidget();
    windowHandle()->setTransientParent(owner ? owner->window()->windowHandle() : nullptr);
    PlaceBeside(searchWindow);
    // A question the search waits on stays in front and keeps the keyboard.
    QWidget* question = modal && modal != searchWindow ? modal : nullptr;
    // Set on each call, in both directions, because the attribute stays on the widget and would
    // otherwise hold over into the next show.
    setAttribute(Qt::WA_ShowWithoutActivating, question != nullptr);
    QDialog::show();
    QWidget* front = question ? question : this;
    front->raise();
    front->activateWindow();
}

void TForm7a::PlaceBeside(const QWidget* searchWindow) {
    // Only the primary screen is used; with no screen, or no visible search window, the window is
    // centred instead.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!searchWindow || !searchWindow->isVisible() || !screen) {
        CentreWindow(this, nullptr);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect beside = searchWindow->frameGeometry();
    // The top is clamped so the whole window fits vertically; with an area from 0 to 1079 and a
    // height of 459, a top of 800 becomes 621, and max keeps the range valid when the window is
    // taller than the area.
    const int top =
        std::clamp(beside.top(), area.top(), std::max(area.top(), area.bottom() + 1 - height()));
    // One past the search window's right edge, plus the gap; a search window spanning x 100 to 599
    // gives 608.
    const int right = beside.right() + 1 + kGapBesideWindow;
    const int left = beside.left() - kGapBesideWindow - width();
    // The right side is tried first, then the left, and the window is centred only when neither
    // side has room on the screen.
    if (right + width() <= area.right() + 1)
        move(right, top);
    else if (left >= area.left())
        move(left, top);
    else
        CentreWindow(this, nullptr); // no room beside it: the window keeps its own place
}

void TForm7a::DownLoadButtonClick() {
    // The download picture hands ProDownloadLink to the desktop to open.
    Host().shellOpen(QString::fromStdString(ProDownloadLink));
}

void TForm7a::CloseButtonClick() {
    // Only hides the window; ShowResults can show it again.
    hide();
}
