// The 16×16 picture shown beside a found file: by its type, from the desktop's MIME database and
// icon theme.
#pragma once

#include <QIcon>
#include <QString>

// `extension` comes with its dot (".txt"); "." is a file without extension (the generic file
// picture) and ".Dir" a folder (the folder picture). A type the desktop does not know gives an
// icon without a picture; a known type without a picture of its own gives the generic program
// picture. Each type is looked up once.
QIcon FileTypeIcon(const QString& extension);
