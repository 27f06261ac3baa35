/*
 * Fits the label to its contents again after its own setters change the text or font height.
 */
#include "toolkit/TLabel.h"

#include <cstdlib>

TLabel::TLabel(QWidget* parent)
    : QLabel(parent)
{
}

int TLabel::fontHeight() const { return -font().pixelSize(); }

void TLabel::setFontHeight(int height)
{
    QFont smaller = font();
    // The sign is dropped: -13 and 13 both give 13 pixels, read back as -13.
    smaller.setPixelSize(std::abs(height));
    setFont(smaller);
    adjustSize();
}

void TLabel::setText(const QString& text)
{
    QLabel::setText(text);
    adjustSize();
}
