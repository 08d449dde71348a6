// Finds texts a window cuts off: captions wider or taller than their control, text drawn past an
// enclosing widget's edge, column headers and cells narrower than what they hold.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace uitest {

// One line per text that does not fit in the visible controls of `window`:
// "ObjectName (Class) "text": needs N px, has M px".
QStringList TextsThatDoNotFit(const QWidget& window);

} // namespace uitest
