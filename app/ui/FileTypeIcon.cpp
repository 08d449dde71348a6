// File-type icons from the MIME database and the icon theme.
#include "app/ui/FileTypeIcon.h"
#include "app/ui/Skin.h"

#include <QHash>
#include <QMimeDatabase>

namespace {

constexpr QSize kIconSize{16, 16};

// Without a desktop the theme is the bare fallback; a full theme makes the pictures useful.
void ChooseIconTheme() {
    static const bool chosen = [] {
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
            QIcon::setThemeName("Adwaita");
        return true;
    }();
    (void)chosen;
}

// The themed picture `themeName`, else the built-in picture `builtIn`, at 16×16.
QIcon Generic(const char* themeName, const char* builtIn) {
    const QIcon themed = QIcon::fromTheme(themeName);
    if (!themed.isNull())
        return QIcon(themed.pixmap(kIconSize));
    return QIcon(skin::Picture(builtIn, kIconSize));
}

QIcon LookUpFileTypeIcon(const QString& extension) {
    if (extension == ".")
        return Generic("text-x-generic", "file16");
    if (extension == ".Dir")
        return Generic("folder", "folder16");
    if (extension.size() < 2 || !extension.startsWith('.'))
        return QIcon();
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QStringLiteral("x") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QIcon();
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return QIcon(themed.pixmap(kIconSize));
    }
    return Generic("application-x-executable", "program16");
}

// Types already looked up: a folder may list thousands of files of a few types. A damaged
// volume may name endless made-up types, so the cache stops growing at this many.
constexpr int kCachedTypes = 4096;

} // namespace

QIcon FileTypeIcon(const QString& extension) {
    ChooseIconTheme();
    static QHash<QString, QIcon> known;
    if (const auto found = known.constFind(extension); found != known.constEnd())
        return *found;
    const QIcon icon = LookUpFileTypeIcon(extension);
    if (known.size() < kCachedTypes)
        known.insert(extension, icon);
    return icon;
}
