#pragma once

#include <QLabel>

// A static label that, like the classic toolkit's, sizes itself to its text and takes its
// font height in pixels (negative, as in a form design).
class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int fontHeight READ fontHeight WRITE setFontHeight)

public:
    explicit TLabel(QWidget* parent = nullptr);

    int fontHeight() const;
    void setFontHeight(int height);

    void setText(const QString& text);
};
