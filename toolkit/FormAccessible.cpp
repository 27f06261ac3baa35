/*
 * Supplies the accessible interface for registered form classes and lists only their shown child
 * widgets. Qt asks formFactory() about an object, which checks the list that install() fills;
 * counting, fetching and finding a child all go through shownChildren(), so their indexes agree.
 */
#include "toolkit/FormAccessible.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

std::vector<const QMetaObject*>& formClasses()
{
    static std::vector<const QMetaObject*> classes;
    return classes;
}

QAccessibleInterface* formFactory(const QString& className, QObject* object)
{
    // Asked first with the object's own class, then with each base class in turn.
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    // Compares the exact meta-object, so a subclass of a registered class is refused.
    const std::vector<const QMetaObject*>& classes = formClasses();
    if (std::find(classes.begin(), classes.end(), object->metaObject()) == classes.end())
        return nullptr;
    return new FormAccessible(static_cast<QWidget*>(object));
}

} // namespace

FormAccessible::FormAccessible(QWidget* widget)
    : QAccessibleWidget(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Client)
{
}

void FormAccessible::install(std::initializer_list<const QMetaObject*> classes)
{
    // A static initialiser runs once, so repeated calls add classes without installing the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&formFactory);
        return true;
    }();
    Q_UNUSED(installed);
    for (const QMetaObject* added : classes)
        if (std::find(formClasses().begin(), formClasses().end(), added) == formClasses().end())
            formClasses().push_back(added);
}

QWidgetList FormAccessible::shownChildren() const
{
    QWidgetList shown;
    for (QObject* object : widget()->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // isHidden() is true only for a child hidden itself, so children still count while their
        // form is off screen.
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
    // An object that is not a widget casts to null, which is not in the list and gives -1.
    return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}
