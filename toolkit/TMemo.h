#pragma once

#include <QColor>
#include <QWidget>

class QPlainTextEdit;

// A multi-line editor in the classic toolkit's terms: its text has CR LF line breaks, its
// font size is in points, and its scroll bars are none or vertical.
class TMemo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(int fontHeight READ fontHeight WRITE setFontHeight)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(ScrollStyle scrollBars READ scrollBars WRITE setScrollBars)

public:
    enum class ScrollStyle { None, Vertical };
    Q_ENUM(ScrollStyle)

    explicit TMemo(QWidget* parent = nullptr);

    // The whole text, every line break as CR LF.
    QString text() const;
    // Replaces the whole text; CR LF, lone CR and lone LF each start a new line. The text
    // cursor goes to the very start.
    void setText(const QString& text);
    void clear();

    bool isReadOnly() const;
    void setReadOnly(bool readOnly);
    ScrollStyle scrollBars() const { return scrollBars_; }
    void setScrollBars(ScrollStyle style);
    bool wordWrap() const;
    void setWordWrap(bool wrap);
    QColor color() const;
    void setColor(const QColor& color);

    // The font's size in points, as last assigned.
    int fontSize() const { return fontSize_; }
    void setFontSize(int points);
    // The font's character height in pixels, negative as in a form design; sets the point
    // size that height comes nearest to on this screen.
    int fontHeight() const;
    void setFontHeight(int height);

    // Points and pixels convert to the nearest whole number, halves away from zero.
    static int pixelsForPoints(int points, int dpi);
    static int pointsForPixels(int pixels, int dpi);
    // What a size of zero points or less is shown at, so that the text stays readable.
    static constexpr int smallestLegiblePixels = 6;

    // The name a screen reader announces; it belongs to the editor, which takes the focus.
    void setAccessibleName(const QString& name);
    QString accessibleName() const;

    QPlainTextEdit* editor() const { return editor_; }

private:
    void applyPixelSize(int pixels);

    QPlainTextEdit* editor_;
    ScrollStyle scrollBars_ = ScrollStyle::None;
    int fontSize_ = 0;
};
