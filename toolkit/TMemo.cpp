#include "toolkit/TMemo.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace {

int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

} // namespace

int TMemo::pixelsForPoints(int points, int dpi) { return roundHalfAway(points * dpi / 72.0); }

int TMemo::pointsForPixels(int pixels, int dpi) { return roundHalfAway(pixels * 72.0 / dpi); }

TMemo::TMemo(QWidget* parent)
    : QWidget(parent)
    , editor_(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    // Tab moves the focus on; Return inserts a line break.
    editor_->setTabChangesFocus(true);
    setFocusProxy(editor_);
    setFocusPolicy(Qt::StrongFocus);
    setScrollBars(ScrollStyle::None);
    fontSize_ = pointsForPixels(editor_->fontInfo().pixelSize(), logicalDpiY());
}

QString TMemo::text() const
{
    // Raw text, so that no-break spaces the user typed stay what they are.
    QString text = editor_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text;
}

void TMemo::setText(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    editor_->setPlainText(lines);
    editor_->moveCursor(QTextCursor::Start);
}

void TMemo::clear() { editor_->clear(); }

bool TMemo::isReadOnly() const { return editor_->isReadOnly(); }

void TMemo::setReadOnly(bool readOnly) { editor_->setReadOnly(readOnly); }

void TMemo::setScrollBars(ScrollStyle style)
{
    scrollBars_ = style;
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setVerticalScrollBarPolicy(
        style == ScrollStyle::Vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

bool TMemo::wordWrap() const { return editor_->lineWrapMode() == QPlainTextEdit::WidgetWidth; }

void TMemo::setWordWrap(bool wrap)
{
    editor_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

QColor TMemo::color() const { return editor_->palette().color(QPalette::Base); }

void TMemo::setColor(const QColor& color)
{
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, color);
    editor_->setPalette(palette);
}

void TMemo::setFontSize(int points)
{
    fontSize_ = points;
    applyPixelSize(pixelsForPoints(points, logicalDpiY()));
}

int TMemo::fontHeight() const { return -editor_->font().pixelSize(); }

void TMemo::setFontHeight(int height)
{
    const int pixels = std::abs(height);
    fontSize_ = pointsForPixels(pixels, logicalDpiY());
    applyPixelSize(pixels);
}

void TMemo::applyPixelSize(int pixels)
{
    QFont font = editor_->font();
    // Qt cannot show a font of zero pixels or less (and warns when asked to).
    font.setPixelSize(pixels > 0 ? pixels : smallestLegiblePixels);
    editor_->setFont(font);
}

void TMemo::setAccessibleName(const QString& name)
{
    QWidget::setAccessibleName(name);
    editor_->setAccessibleName(name);
}

QString TMemo::accessibleName() const { return editor_->accessibleName(); }
