#include "tests/app/ui/TextFit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

namespace uitest {
namespace {

// Room a view gives a cell's text beside it: the style's margins on both sides.
constexpr int kCellPadding = 8;
// A line's height includes leading below the descenders: one or two pixels of it may be cut.
constexpr int kLeadingSlack = 2;
// Rows looked at per view: enough for every window's own texts, bounded for big listings.
constexpr int kRowsChecked = 200;

QString Describe(const QWidget& widget, const QString& text) {
    const QString name = widget.objectName().isEmpty() ? QStringLiteral("-") : widget.objectName();
    return QStringLiteral("%1 (%2) \"%3\"")
        .arg(name, QString::fromLatin1(widget.metaObject()->className()),
             QString(text).replace('\n', QStringLiteral("\\n")));
}

QString Shortfall(const char* what, int needs, int has) {
    return QStringLiteral(": %1 needs %2 px, has %3 px")
        .arg(QLatin1String(what))
        .arg(needs)
        .arg(has);
}

bool Shown(const QWidget& widget, const QWidget& window) {
    return widget.isVisibleTo(&window) && widget.width() > 0 && widget.height() > 0;
}

// The part of `rect` (in `widget`'s coordinates) that every ancestor up to `window` leaves visible.
QRect VisiblePart(const QWidget& widget, const QWidget& window, QRect rect) {
    for (const QWidget* w = &widget; w && w != &window; w = w->parentWidget()) {
        rect = rect.intersected(w->rect());
        rect.translate(w->pos());
    }
    return rect.intersected(window.rect());
}

void CheckLabel(const QLabel& label, const QWidget& window, QStringList& report) {
    const QString text = label.text();
    if (text.isEmpty() || !label.pixmap().isNull())
        return;
    const QRect room = label.contentsRect();
    QSize needs;
    if (label.wordWrap()) {
        const int height = label.heightForWidth(label.width());
        if (height > label.height() + kLeadingSlack)
            report << Describe(label, text) + Shortfall("height", height, label.height());
        needs = QSize(room.width(), std::min(height, room.height()));
    } else {
        const QSize hint = label.sizeHint();
        if (hint.width() > label.width())
            report << Describe(label, text) + Shortfall("width", hint.width(), label.width());
        if (hint.height() > label.height() + kLeadingSlack)
            report << Describe(label, text) + Shortfall("height", hint.height(), label.height());
        needs = hint.boundedTo(room.size());
    }
    // Where the text lands in the label, then what the enclosing widgets leave of it.
    const QRect drawn =
        QStyle::alignedRect(label.layoutDirection(), label.alignment(), needs, room);
    const QRect visible = VisiblePart(label, window, drawn);
    if (visible.size() != drawn.size())
        report << Describe(label, text) +
                      Shortfall("room inside its window", drawn.width(), visible.width());
}

void CheckButton(const QAbstractButton& button, QStringList& report) {
    if (button.text().isEmpty())
        return;
    const int needs = button.sizeHint().width();
    if (needs > button.width())
        report << Describe(button, button.text()) + Shortfall("width", needs, button.width());
}

// How far the list of `header` scrolls sideways (0 when it does not).
int SidewaysScroll(const QHeaderView& header) {
    const auto* list = qobject_cast<const QAbstractScrollArea*>(header.parentWidget());
    return list && list->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
               ? list->horizontalScrollBar()->maximum()
               : 0;
}

void CheckHeader(const QHeaderView& header, const QAbstractItemModel& model, QStringList& report) {
    for (int column = 0; column < header.count(); ++column) {
        if (header.isSectionHidden(column))
            continue;
        const QString caption = model.headerData(column, Qt::Horizontal).toString();
        const int needs = header.sectionSizeHint(column);
        if (needs > header.sectionSize(column))
            report << Describe(header, caption) +
                          Shortfall("column", needs, header.sectionSize(column));
        // A column pushed past the list's edge is cut there, caption and cells alike, unless
        // the list scrolls sideways to it.
        const int end = header.sectionViewportPosition(column) + header.sectionSize(column);
        const int room = header.viewport()->width() + SidewaysScroll(header);
        if (end > room)
            report << Describe(header, caption) + Shortfall("room inside the list", end, room);
    }
}

void CheckTree(const QTreeWidget& tree, QStringList& report) {
    if (!tree.isHeaderHidden())
        CheckHeader(*tree.header(), *tree.model(), report);
    const QFontMetrics metrics(tree.font());
    const int icon = tree.iconSize().isValid() ? tree.iconSize().width() + 4 : 20;
    int rows = 0;
    // Names in the first column may be any length (the user widens it); the other columns hold
    // texts of a known form (sizes, dates, times, states) that must show whole.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it && rows < kRowsChecked;
         ++it, ++rows) {
        const QTreeWidgetItem* item = *it;
        for (int column = 1; column < tree.columnCount(); ++column) {
            const QString text = item->text(column);
            if (text.isEmpty() || tree.isColumnHidden(column))
                continue;
            int needs = metrics.horizontalAdvance(text) + kCellPadding;
            if (!item->icon(column).isNull())
                needs += icon;
            if (needs > tree.columnWidth(column))
                report << Describe(tree, text) + Shortfall("cell", needs, tree.columnWidth(column));
        }
    }
}

} // namespace

QStringList TextsThatDoNotFit(const QWidget& window) {
    QStringList report;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!Shown(*widget, window))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            CheckLabel(*label, window, report);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            CheckButton(*button, report);
        else if (const auto* tree = qobject_cast<const QTreeWidget*>(widget))
            CheckTree(*tree, report);
    }
    report.removeDuplicates();
    return report;
}

} // namespace uitest
