/*
 * Marshals the set of changed properties to and from the bus as a map of string to variant.
 * Registration tells Qt's meta-type system about the two operators, so it has to come before a
 * value is sent inside a QVariant.
 */
#include "desktop/changed_properties.h"

#include <QDBusMetaType>
#include <QDBusVariant>

void Tchanged_properties::register_type() { qDBusRegisterMetaType<Tchanged_properties>(); }

QDBusArgument& operator<<(QDBusArgument& argument, const Tchanged_properties& properties) {
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    for (int i = 0; i < properties.size(); ++i) {
        argument.beginMapEntry();
        argument << properties.name(i) << QDBusVariant(properties.value(i));
        argument.endMapEntry();
    }
    argument.endMap();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Tchanged_properties& properties) {
    // Reading starts from an empty set, because add() only appends.
    properties = {};
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> name >> value;
        argument.endMapEntry();
        properties.add(name, value.variant());
    }
    argument.endMap();
    return argument;
}
