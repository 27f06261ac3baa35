#pragma once

#include <QAccessibleWidget>

#include <initializer_list>

// What a screen reader sees of a plain widget that holds others, as a form and its memo are: a
// top-level one is a window (a "frame" to AT-SPI) rather than an anonymous panel, and children
// that are hidden, as the editor is while the memo shows the journal, are left out, so that
// the one control shown is the only one found.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* widget);

    // Makes Qt's accessibility use this class for widgets of these classes (not for their
    // subclasses, which may be anything).
    static void install(std::initializer_list<const QMetaObject*> classes);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    QWidgetList shownChildren() const;
};
