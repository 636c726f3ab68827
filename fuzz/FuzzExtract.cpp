// Differential target: the bounded extraction against a plain reference, on random pages.
#include "Extract.h"
#include "Reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Pages longer than this skip the Boost comparison, since the Boost path is unbounded and gives up
// on large hostile texts; the plain reference still runs on every page.
constexpr size_t kUnboundedRegexLimit = 1024;

// Prints each result's blockFound flag and keyword byte count, then aborts so the fuzzer keeps the
// page as a crashing input.
void fail(const char* what, const lanzhou::RelatedKeywords& got,
          const lanzhou::RelatedKeywords& want) {
    std::fprintf(stderr, "%s differs: got (%d, %zu bytes) want (%d, %zu bytes)\n", what,
                 got.blockFound, got.keywords.size(), want.blockFound, want.keywords.size());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const lanzhou::Text page =
        lanzhou::BytesToText(std::string_view(reinterpret_cast<const char*>(data), size));
    const lanzhou::RelatedKeywords got = lanzhou::ExtractRelatedKeywords(page);
    const lanzhou::RelatedKeywords want = lanzhou::fuzz::ReferenceExtract(page);
    if (!(got == want))
        fail("reference", got, want);
    // When UnboundedRegexExtract returns false because Boost gave up, the page is not compared
    // against it.
    lanzhou::RelatedKeywords regex;
    if (page.size() <= kUnboundedRegexLimit && lanzhou::fuzz::UnboundedRegexExtract(page, regex) &&
        !(got == regex))
        fail("unbounded regex", got, regex);
    return 0;
}
