#pragma once
// The changed properties of one PropertiesChanged signal, a{sv} on the bus like a
// QVariantMap, marshalled from a fixed array instead: a map costs a node and usually a
// key string per property, on a path that runs once per traffic report.

#include <QDBusArgument>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <array>
#include <utility>

class Tchanged_properties {
public:
    // Room for every property of the interface.
    static constexpr int capacity = 16;

    // A name past the room is dropped (none is: the interface has `capacity` properties).
    void add(const QString& name, QVariant value) {
        if (count_ == capacity) return;
        entries_[size_t(count_++)] = {name, std::move(value)};
    }
    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    const QString& name(int i) const { return entries_[size_t(i)].first; }
    const QVariant& value(int i) const { return entries_[size_t(i)].second; }

    // Once, before the first signal: the bus marshals the type by these operators.
    static void register_type();

private:
    std::array<std::pair<QString, QVariant>, capacity> entries_;
    int count_ = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Tchanged_properties& properties);
const QDBusArgument& operator>>(const QDBusArgument& argument, Tchanged_properties& properties);

Q_DECLARE_METATYPE(Tchanged_properties)
