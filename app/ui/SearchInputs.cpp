// The start folder and mask of a disk-wide search.
#include "app/ui/SearchInputs.h"
#include "app/AppState.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PresetMaskMenu.h"
#include "app/ui/RecoveryFrame.h"
#include "app/ui/Skin.h"
#include "fat/FatSearch.h"
#include "volume/Unit0.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

// Builds the folder and mask inputs on the window's top panel with the panel's own hover skin, so
// these buttons hover like the window's other top pictures. Both click connections use the window
// as context, so Qt drops them when the window is destroyed.
SearchInputs::SearchInputs(RecoveryFrame& window, volumefolders::SubfolderLister subfolders)
    : m_window(window), m_subfolders(std::move(subfolders)) {
    Skin& skin = window.TopSkin();
    QFrame* panel = window.TopPanel();
    const QFont labelFont = skin::Font(skin::Face::Verdana, 11);
    skin.AddLabel("FolderLabel", {8, 5, 0, 0}, LangText("File", "Folder", "Folder"), labelFont,
                  skin::kNavy);
    m_folderEdit = new QLineEdit(panel);
    m_folderEdit->setObjectName("FolderEdit");
    m_folderEdit->setGeometry(8, 20, 240, 21);
    // Read only: the folder changes only through the folder picker (FolderButtonClick) or Reset.
    m_folderEdit->setReadOnly(true);
    m_folderEdit->setAccessibleName(LangText("File", "Folder", "Folder"));

    const QString pickTitle = LangText("File", "Select1", "Select folder to search in");
    m_folderButton = skin.AddButton("FolderButton", {252, 18, 25, 24}, "button25");
    m_folderButton->Face()->setToolTip(pickTitle);
    m_folderButton->Face()->setAccessibleName(pickTitle);
    auto* folderPicture = new QLabel(m_folderButton->Face());
    folderPicture->setPixmap(skin::Picture("folder16", {16, 16}));
    folderPicture->setGeometry(4, 4, 16, 16);
    // Clicks pass through the picture to the button face beneath it, so the whole face stays
    // clickable.
    folderPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(m_folderButton, &PictureButton::clicked, &window,
                     [this] { FolderButtonClick(); });

    const QString maskText = LangText("File", "Mask", "File or mask to find");
    skin.AddLabel("FindLabel", {8, 50, 130, 28}, maskText, labelFont, skin::kNavy,
                  Qt::AlignLeft | Qt::AlignVCenter, true);
    // The mask starts as "*.*", and the preset mask menu built below is tied to this edit.
    m_findEdit = new QLineEdit(QStringLiteral("*.*"), panel);
    m_findEdit->setObjectName("FindEdit");
    m_findEdit->setGeometry(144, 52, 104, 21);
    QFont bold = m_findEdit->font();
    bold.setBold(true);
    m_findEdit->setFont(bold);
    m_findEdit->setAccessibleName(maskText);

    m_maskButton = skin.AddButton("MaskButton", {252, 50, 25, 24}, "button25");
    m_maskButton->Face()->setToolTip(maskText);
    m_maskButton->Face()->setAccessibleName(maskText);
    auto* maskPicture = new QLabel(QStringLiteral("*"), m_maskButton->Face());
    maskPicture->setAlignment(Qt::AlignCenter);
    maskPicture->setFont(skin::Font(skin::Face::Verdana, 14, true));
    maskPicture->setGeometry(0, 0, 25, 24);
    maskPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(m_maskButton, &PictureButton::clicked, &window, [this] { MaskButtonClick(); });

    m_popupMenu2 = MakePresetMaskMenu(&window, "PopupMenu2", "Menu2Item", m_findEdit);
}

void SearchInputs::Reset(const QString& rootFolder) {
    m_folderEdit->setText(rootFolder);
}

void SearchInputs::FolderButtonClick() {
    // Ignored while the window is busy, so the start folder cannot change during a long task.
    if (m_window.Busy())
        return;
    // The picker is rooted at the current drive's name plus a backslash and starts from the folder
    // shown now. Whatever it returns replaces the edit's text.
    m_folderEdit->setText(PickSearchFolder(
        &m_window, LangText("File", "Select1", "Select folder to search in"),
        QString::fromStdString(Geometry.CurrentDrive) + "\\", m_folderEdit->text(), m_subfolders));
}

void SearchInputs::MaskButtonClick() {
    // Like the folder button, the mask menu does not open while busy.
    if (m_window.Busy())
        return;
    const QRect face = m_maskButton->Face()->geometry();
    // The face's geometry is taken in top-panel coordinates and mapped to the screen, so the menu
    // opens one pixel beyond the button's bottom-right corner.
    m_popupMenu2->popup(m_window.TopPanel()->mapToGlobal(face.bottomRight() + QPoint(1, 1)));
}

// The window's top buttons plus the two picker buttons, in the form SetScanControls takes for the
// buttons that show the hourglass.
std::vector<PictureButton*> SearchInputs::WaitButtons() const {
    std::vector<PictureButton*> buttons = m_window.TopButtons();
    buttons.push_back(m_folderButton);
    buttons.push_back(m_maskButton);
    return buttons;
}

// The two edits, in the form SetScanControls takes for the inputs it disables.
std::vector<QWidget*> SearchInputs::Inputs() const {
    return {m_folderEdit, m_findEdit};
}

// Maps a refused search status to its message; any status not named below reads as "Folder not
// found !".
void ShowSearchRefusal(SearchStatus status) {
    switch (status) {
    case SearchStatus::MaskEmpty:
        ShowInfoBox(LangText("File", "Message11", "File or mask to find is empty !"));
        break;
    case SearchStatus::MaskInvalid:
        ShowInfoBox(LangText("File", "MaskInvalid", "This file mask cannot be used !"));
        break;
    case SearchStatus::BootSectorError:
        ShowInfoBox(LangText("Drive", "Message7", "Error reading boot sector (FAT) !"));
        break;
    default:
        ShowInfoBox(LangText("File", "Message12", "Folder not found !"));
        break;
    }
}
