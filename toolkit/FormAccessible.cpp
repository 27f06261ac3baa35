#include "toolkit/FormAccessible.h"

#include <QWidget>

namespace {

QAccessibleInterface* formFactory(const QString& className, QObject* object)
{
    // Asked first with the object's own class: only classes made directly from QWidget are
    // ours, the others keep Qt's interfaces.
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className())
        || object->metaObject()->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    return new FormAccessible(static_cast<QWidget*>(object));
}

} // namespace

FormAccessible::FormAccessible(QWidget* widget)
    : QAccessibleWidget(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Client)
{
}

void FormAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&formFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QWidgetList FormAccessible::shownChildren() const
{
    QWidgetList shown;
    for (QObject* object : widget()->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !child->isHidden())
            shown.append(child);
    }
    return shown;
}

int FormAccessible::childCount() const { return static_cast<int>(shownChildren().size()); }

QAccessibleInterface* FormAccessible::child(int index) const
{
    const QWidgetList shown = shownChildren();
    if (index < 0 || index >= shown.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(shown.at(index));
}

int FormAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}
