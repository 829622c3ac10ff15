/*
 * Feeds a table view from rows_, the leading part of the store's sessions in the order held by
 * order_. total_ is how many sessions there are to read, and the view keeps fetching while rows_
 * is shorter. Reloading and sorting replace the rows inside a model reset, while fetching appends
 * a page below them. A page that comes back short pulls total_ down to what was really read, which
 * ends the fetching.
 */
#include "windows/usage_sessions_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <numeric>

#include "history/usage_report.h"
#include "windows/frm_usage.h"

namespace {

using Tcolumn = Tsession_order::Tcolumn;

// Must match Tcolumn, whose values are used directly as column numbers, and the titles in
// headerData.
constexpr int columns = 9;

QString local_text(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool is_autohangup(Tsession_end end) {
    return end == Tsession_end::autohangup_download || end == Tsession_end::autohangup_upload ||
           end == Tsession_end::autohangup_time || end == Tsession_end::budget_hangup;
}

// Each reason's place among the texts the table shows, so that the database orders them
// as they read.
std::array<int, 10> end_ranks() {
    std::array<int, 10> order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return end_text(Tsession_end(a)).compare(end_text(Tsession_end(b))) < 0; });
    // Inverts the sorted list: order holds the reason at each place, rank the place of each
    // reason. With three reasons reading "c", "a", "b", order is 1, 2, 0 and rank is 2, 0, 1.
    std::array<int, 10> rank{};
    for (int place = 0; place < int(order.size()); ++place)
        rank[size_t(order[size_t(place)])] = place;
    return rank;
}

}  // namespace

Tusage_sessions_model::Tusage_sessions_model(QObject* parent) : QAbstractTableModel(parent) {}

void Tusage_sessions_model::set_store(Tusage_store* store) {
    store_ = store;
    reload();
}

void Tusage_sessions_model::reload() {
    beginResetModel();
    // Taken before the rows are cleared, so a view that had scrolled through 600 rows gets 600
    // again; an empty table asks for one page.
    const int64_t shown = std::max<int64_t>(int64_t(rows_.size()), page_rows);
    rows_.clear();
    total_ = store_ ? std::max<int64_t>(store_->session_count(), 0) : 0;
    read(shown);
    endResetModel();
}

// Appends without announcing rows to the view, so it may only run inside a model reset.
void Tusage_sessions_model::read(int64_t rows) {
    if (!store_ || rows <= 0) return;
    std::vector<Tsession_record> page = store_->sessions_page(order_, int64_t(rows_.size()), int(rows));
    rows_.insert(rows_.end(), page.begin(), page.end());
    // Rows may have come or gone since the count: the table ends where the reading does.
    if (int64_t(page.size()) < rows) total_ = int64_t(rows_.size());
}

int Tusage_sessions_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int Tusage_sessions_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

bool Tusage_sessions_model::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && int64_t(rows_.size()) < total_;
}

void Tusage_sessions_model::fetchMore(const QModelIndex& parent) {
    // Also guards the store pointer: without a store total_ is 0, so nothing gets past here.
    if (!canFetchMore(parent)) return;
    const int64_t first = int64_t(rows_.size());
    const int64_t count = std::min<int64_t>(page_rows, total_ - first);
    std::vector<Tsession_record> page = store_->sessions_page(order_, first, int(count));
    // An empty page has no valid row range to announce; lowering total_ keeps the view from asking
    // again.
    if (page.empty()) {
        total_ = first;
        return;
    }
    // The page is read first because the range must be exact: 400 rows held and 50 read announce
    // rows 400 to 449.
    beginInsertRows({}, int(first), int(first + int64_t(page.size()) - 1));
    rows_.insert(rows_.end(), page.begin(), page.end());
    if (int64_t(page.size()) < count) total_ = int64_t(rows_.size());
    endInsertRows();
}

// Goes back to a single page, unlike reload, since the rows read so far are no longer the first
// ones in the new order. A column outside the table, such as -1, leaves the order as it was.
void Tusage_sessions_model::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columns) return;
    order_.column = Tcolumn(column);
    order_.descending = order == Qt::DescendingOrder;
    // The database knows only the reason's number, so it is given the places of the texts as they
    // read now.
    if (order_.column == Tcolumn::end_reason) order_.end_rank = end_ranks();
    beginResetModel();
    rows_.clear();
    total_ = store_ ? std::max<int64_t>(store_->session_count(), 0) : 0;
    read(page_rows);
    endResetModel();
}

QVariant Tusage_sessions_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Tsession_record& s = rows_[size_t(index.row())];
    const auto column = Tcolumn(index.column());
    if (role == Qt::TextAlignmentRole) {
        const bool left = column == Tcolumn::start || column == Tcolumn::end || column == Tcolumn::end_reason;
        return QVariant::fromValue(Qt::Alignment((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    }
    if (role == Qt::ToolTipRole) {
        if (column != Tcolumn::end_reason || !is_autohangup(s.end)) return {};
        return QCoreApplication::translate("Tfrm_usage", "automatic hangup: %1").arg(end_text(s.end).mid(8));
    }
    // A session without an end sorts as 0, before every dated one in ascending order, and its cell
    // stays blank.
    const qint64 end = s.end_ms ? *s.end_ms : 0;
    if (role == sort_role) {
        switch (column) {
        case Tcolumn::start: return qint64(s.start_ms);
        case Tcolumn::end: return end;
        case Tcolumn::online: return s.online_secs;
        case Tcolumn::down: return qint64(s.down_bytes);
        case Tcolumn::up: return qint64(s.up_bytes);
        case Tcolumn::peak_down: return s.peak_down_rate;
        case Tcolumn::peak_up: return s.peak_up_rate;
        case Tcolumn::channels: return s.channels;
        case Tcolumn::end_reason: return end_text(s.end);
        }
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    switch (column) {
    case Tcolumn::start: return local_text(s.start_ms);
    case Tcolumn::end: return s.end_ms ? local_text(end) : QString();
    case Tcolumn::online: return hours_minutes_seconds(s.online_secs);
    // Whole kilobytes, rounded down: 1535 bytes show as 1. The sort role keeps the exact bytes, so
    // rows that look equal can still differ in order.
    case Tcolumn::down: return QString::number(s.down_bytes / 1024);
    case Tcolumn::up: return QString::number(s.up_bytes / 1024);
    case Tcolumn::peak_down: return QString::number(s.peak_down_rate);
    case Tcolumn::peak_up: return QString::number(s.peak_up_rate);
    case Tcolumn::channels: return QString::number(s.channels);
    case Tcolumn::end_reason: return end_text(s.end);
    }
    return {};
}

QVariant Tusage_sessions_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles are only marked for translation here and looked up on each call, because a static
    // table is filled just once.
    static const char* const titles[columns] = {
        QT_TRANSLATE_NOOP("Tfrm_usage", "Start"),       QT_TRANSLATE_NOOP("Tfrm_usage", "End"),
        QT_TRANSLATE_NOOP("Tfrm_usage", "Online"),      QT_TRANSLATE_NOOP("Tfrm_usage", "Down KB"),
        QT_TRANSLATE_NOOP("Tfrm_usage", "Up KB"),       QT_TRANSLATE_NOOP("Tfrm_usage", "Peak down B/s"),
        QT_TRANSLATE_NOOP("Tfrm_usage", "Peak up B/s"), QT_TRANSLATE_NOOP("Tfrm_usage", "Ch."),
        QT_TRANSLATE_NOOP("Tfrm_usage", "Ended by")};
    if (section < 0 || section >= columns) return {};
    return QCoreApplication::translate("Tfrm_usage", titles[section]);
}
