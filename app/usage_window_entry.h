#pragma once
// The usage history's window is a module of its own (qvt-usage.so, with Qt Charts), loaded
// the first time the user opens the window: the start and every run that never opens it
// load no chart library. What the program hands it to open the window is this request.

#include <QRect>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "history/usage_month.h"
#include "settings/budget_settings.h"

class QWidget;
class Tusage_recorder;

struct Tusage_window_request {
    std::filesystem::path file;
    // Followed while the window lives; nullptr: the stored history only.
    Tusage_recorder* recorder = nullptr;
    std::function<int64_t()> now_ms;
    QWidget* parent = nullptr;
    // The program's monthly budget (Tfrm_usage::set_budget_link); empty: none.
    std::function<Tbudget()> budget;
    std::function<Tuse()> month_use;
    std::function<bool(const Tbudget&)> set_budget;
    // Where it opened last, and who keeps its place when it goes; without `keep_place`
    // the window opens where it fits and its place is not kept.
    QRect place = {};
    std::function<void(const QRect&)> keep_place = {};
};

extern "C" {
// Builds the window (not shown yet), owned by `request->parent`'s object tree.
using Topen_usage_window = QWidget*(const Tusage_window_request* request);
Topen_usage_window qvt_open_usage_window;
}
