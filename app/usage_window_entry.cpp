#include "app/usage_window_entry.h"

#include "windows/frm_usage.h"

QWidget* qvt_open_usage_window(const Tusage_window_request* request) {
    auto* window = new Tfrm_usage(request->file, request->recorder, request->now_ms, request->parent);
    if (request->budget)
        window->set_budget_link({
            .budget = request->budget,
            .month_use = request->month_use,
            .set_budget = request->set_budget,
        });
    if (request->keep_place) window->set_place(request->place, request->keep_place);
    return window;
}
