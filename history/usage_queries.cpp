#include "history/usage_queries.h"

namespace usage_queries {

const char* month_sum(bool with_open) {
    // Started in the range and last seen by its end (a session without length, or whose
    // clock went back, included): wholly the range's.
    return with_open ? "SELECT COALESCE(SUM(online_secs), 0), COALESCE(SUM(down_bytes), 0),"
                       " COALESCE(SUM(up_bytes), 0), COUNT(*) FROM sessions"
                       " WHERE start_ms >= :from AND start_ms < :to AND last_seen_ms <= :to"
                     : "SELECT COALESCE(SUM(online_secs), 0), COALESCE(SUM(down_bytes), 0),"
                       " COALESCE(SUM(up_bytes), 0), COUNT(*) FROM sessions"
                       " WHERE start_ms >= :from AND start_ms < :to AND last_seen_ms <= :to AND end_ms IS NOT NULL";
}

const char* month_edge(bool with_open) {
    // Across an edge: sessions of up to a day that start in the day before the range's
    // start or end (found by start), and the longer ones (by their own index, from the
    // range's start on); share_of takes what lies in the range.
    return with_open ? "SELECT start_ms, last_seen_ms, online_secs, down_bytes, up_bytes FROM sessions"
                       " WHERE start_ms >= :from - 86400000 AND start_ms < :from AND last_seen_ms > :from"
                       " AND last_seen_ms - start_ms <= 86400000"
                       " UNION ALL SELECT start_ms, last_seen_ms, online_secs, down_bytes, up_bytes FROM sessions"
                       " WHERE start_ms >= MAX(:from, :to - 86400000) AND start_ms < :to AND last_seen_ms > :to"
                       " AND last_seen_ms - start_ms <= 86400000"
                       " UNION ALL SELECT start_ms, last_seen_ms, online_secs, down_bytes, up_bytes FROM sessions"
                       " WHERE last_seen_ms - start_ms > 86400000 AND last_seen_ms > :from AND start_ms < :to"
                       " AND (start_ms < :from OR last_seen_ms > :to)"
                     : "SELECT start_ms, last_seen_ms, online_secs, down_bytes, up_bytes FROM sessions"
                       " WHERE start_ms >= :from - 86400000 AND start_ms < :from AND last_seen_ms > :from"
                       " AND last_seen_ms - start_ms <= 86400000 AND end_ms IS NOT NULL"
                       " UNION ALL SELECT start_ms, last_seen_ms, online_secs, down_bytes, up_bytes FROM sessions"
                       " WHERE start_ms >= MAX(:from, :to - 86400000) AND start_ms < :to AND last_seen_ms > :to"
                       " AND last_seen_ms - start_ms <= 86400000 AND end_ms IS NOT NULL"
                       " UNION ALL SELECT start_ms, last_seen_ms, online_secs, down_bytes, up_bytes FROM sessions"
                       " WHERE last_seen_ms - start_ms > 86400000 AND last_seen_ms > :from AND start_ms < :to"
                       " AND (start_ms < :from OR last_seen_ms > :to) AND end_ms IS NOT NULL";
}

}  // namespace usage_queries
