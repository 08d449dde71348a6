// The games window TForm8b: twelve of the maker's games, shown at exit after the exit offer while
// ShowLastWindow2 is set.
#pragma once

#include "app/ui/SkinnedWindow.h"

#include <array>

class TForm8b : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm8b(QWidget* parent = nullptr);

    // Image01 .. Image12 and Label01 .. Label12 for `tile` 0 .. 11.
    QLabel* Image(int tile) const { return m_images[tile]; }
    QLabel* Caption(int tile) const { return m_captions[tile]; }
    PictureButton* Button1() const { return m_button1; }

    // ImageNNClick: the picture or caption of `tile` opens its game page.
    void ImageClick(int tile);

private:
    std::array<QLabel*, 12> m_images{};
    std::array<QLabel*, 12> m_captions{};
    PictureButton* m_button1;
};
