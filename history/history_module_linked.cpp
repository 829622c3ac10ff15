// Linked into a test, the database code is there from the start, as if the recorder had
// loaded its module already.

#include "history/usage_writer.h"

namespace {

[[maybe_unused]] const bool provided = [] {
    provide_usage_database(&usage_database_code());
    return true;
}();

}  // namespace
