// Shell "open" through QDesktopServices.
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool ShellOpen(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const bool isLink = text.startsWith("http://") || text.startsWith("https://") ||
                        text.startsWith("mailto:") || text.startsWith("file://");
    const QUrl url = isLink ? QUrl(text) : QUrl::fromLocalFile(text);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace platform
