#pragma once
// The sessions table of the "Usage history" window: a model that reads its rows from the
// database a page at a time as the view scrolls to them, ordered by the database, so that
// a history of years opens as fast as an empty one.

#include <QAbstractTableModel>
#include <vector>

#include "history/usage_store.h"

class Tusage_sessions_model final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int page_rows = 200;
    // The value a column is ordered by (the start's milliseconds, the seconds online...).
    static constexpr int sort_role = Qt::UserRole + 1;

    explicit Tusage_sessions_model(QObject* parent = nullptr);

    // The store the rows are read from (nullptr: none); must outlive its use here.
    void set_store(Tusage_store* store);
    // Reads again in the current order, as many rows as were read before.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void read(int64_t rows);

    Tusage_store* store_ = nullptr;
    Tsession_order order_;
    std::vector<Tsession_record> rows_;
    int64_t total_ = 0;
};
