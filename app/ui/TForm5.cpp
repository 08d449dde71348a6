// The about window.
#include "app/ui/TForm5.h"
#include "app/AppState.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/Skin.h"

// Guarded pointer that Qt sets to null by itself once the about window is destroyed.
QPointer<TForm5> Form5;

namespace {

// Given both to the base window's constructor and to VersionLabel's y, so the two agree.
constexpr int kVersionLabelTop = 81;

} // namespace

TForm5::TForm5(QWidget* parent)
    : SkinnedWindow(parent, {320, 210}, "about", kVersionLabelTop, Placement::OnMainWindow) {
    setObjectName("TForm5");
    QLabel* title = AddTitle({16, 15}, LangText("About", "About", "About"), 76);
    // Only for this Language value is the title's font changed, and this happens before
    // GrowToFitText so the growth measures the final font.
    if (Language == 5) {
        skin::SetFontPixels(title, skin::kTenPointPixels);
    }
    GrowToFitText(title);
    m_skin->AddLabel("LogoLabel", {104, 4, 149, 45}, QStringLiteral("Tarnwick Lazarine"),
                     skin::Font(skin::Face::ArialBlack, 16, true), Qt::white, Qt::AlignCenter,
                     true);
    auto* logoImage = new QLabel(this);
    logoImage->setObjectName("LogoImage");
    logoImage->setGeometry(260, 10, 48, 48);
    logoImage->setPixmap(skin::Picture("logo48", {48, 48}));

    const QFont font = skin::Font(skin::Face::Arial, 11);
    // Centred on the same axis as the version and licence lines below it.
    m_skin->AddLabel("ProduceLabel", {89, 64, 167, 14},
                     QString::fromUtf8("\u00A9 2005 Tarnwick Software"), font, skin::kBodyText,
                     Qt::AlignCenter);
    // The translated word "Version", a space, then kVersion read as Latin-1.
    m_versionLabel = m_skin->AddLabel("VersionLabel", {100, kVersionLabelTop, 145, 13},
                                      LangText("About", "Version", "Version") + " " +
                                          QString::fromLatin1(kVersion),
                                      font, skin::kBodyText, Qt::AlignCenter);
    m_skin->AddLabel("LicenseLabel", {100, 98, 145, 13}, QStringLiteral("Freeware"), font,
                     skin::kBodyText, Qt::AlignCenter);
    m_internetLabel1 = m_skin->AddLabel("InternetLabel1", {112, 116, 43, 13},
                                        LangText("About", "Internet", "Internet") + ":", font,
                                        skin::kBodyText, Qt::AlignRight | Qt::AlignVCenter);
    m_mailLabel1 = m_skin->AddLabel("MailLabel1", {112, 136, 43, 13},
                                    LangText("About", "E-mail", "E-mail") + ":", font,
                                    skin::kBodyText, Qt::AlignRight | Qt::AlignVCenter);

    // The captions are grown after their translated text is set, so a longer translation is not
    // cut off.
    for (QLabel* caption : {m_internetLabel1, m_mailLabel1})
        GrowToFitText(caption);

    QFont linkFont = font;
    linkFont.setUnderline(true);
    // The label shows ShownAddress of the link, while a click opens the full link through
    // InternetLabel2Click.
    m_internetLabel2 = m_skin->AddLabel("InternetLabel2", {166, 116, 0, 0},
                                        ShownAddress(HomePageLink), linkFont, skin::kLinkText);
    m_mailLabel2 = m_skin->AddLabel("MailLabel2", {166, 136, 0, 0}, ShownAddress(SupportMailLink),
                                    linkFont, skin::kLinkText);
    // The two link labels get their click handlers here; both handlers capture this, the window
    // that owns the labels.
    OnClick(m_internetLabel2, [this] { InternetLabel2Click(); });
    OnClick(m_mailLabel2, [this] { MailLabel2Click(); });

    m_button1 =
        AddButton("Button1", {110, 172, 85, 25}, "button85", LangText("Buttons", "Close", "Close"));
    // Close just accepts the dialog.
    connect(m_button1, &PictureButton::clicked, this, &QDialog::accept);
}

// A link the desktop cannot open is not reported.
void TForm5::InternetLabel2Click() {
    Host().shellOpen(QString::fromStdString(HomePageLink));
}

void TForm5::MailLabel2Click() {
    // Handed to the desktop the same way as the home page link, so the system's mail handler opens
    // it; a failure is not reported.
    Host().shellOpen(QString::fromStdString(SupportMailLink));
}
