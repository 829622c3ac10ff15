#pragma once
// Sets TZ for one test and puts the old value back.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class Tzone {
public:
    explicit Tzone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~Tzone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    Tzone(const Tzone&) = delete;
    Tzone& operator=(const Tzone&) = delete;

private:
    std::optional<std::string> old_;
};
