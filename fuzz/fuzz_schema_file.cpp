// Fuzz target: ReadSchemaFile on any bytes. It must come to an end, keep to
// the list and length limits, and leave the scanner at the end of the file
// when it accepts the field list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/engine/engine.h"
#include "common/testing/text_source.h"
#include "common/text_scanner.h"
#include "tabletools/schema_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  gophertab::TextScanner scanner(
      gophertab::testing::TextSource(std::string(file)));
  scanner.NextChar();
  gophertab::Schema schema;
  const bool accepted = gophertab::ReadSchemaFile(scanner, &schema);
  Check(schema.field_names.size() == schema.field_types.size());
  Check(schema.FieldCount() <= gophertab::kMaxFields + (accepted ? 0 : 1));
  for (int i = 0; i < schema.FieldCount(); ++i) {
    Check(schema.field_names[i].size() <=
          static_cast<size_t>(gophertab::kMaxFieldNameLength));
    Check(schema.field_types[i].size() <= 25);
  }
  if (accepted) Check(scanner.CurrentChar() == gophertab::kFileEndChar);
  return 0;
}
