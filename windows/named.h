#pragma once
// Gives widgets and timers their control's name as object name, so that tests and tools
// find them with findChild by the name the code uses for them.

#include <QLatin1String>
#include <QObject>
#include <initializer_list>
#include <utility>

template <class Object>
Object* named(Object* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

inline void name_each(std::initializer_list<std::pair<QObject*, const char*>> controls) {
    for (auto [object, name] : controls)
        object->setObjectName(QLatin1String(name));
}
