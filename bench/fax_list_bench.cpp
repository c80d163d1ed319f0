// Fax recipient lists: the check a new recipient makes against a 1,000-recipient list
// (aim: under 1 ms), and an address-book press that takes back 10,000 entries from the
// library double under a model limit of 10,000 (aim: under 50 ms), in a root of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testhooks.h"
#include "program_folder.h"
#include "ui/fax/address_book.h"
#include "ui/fax/number_rules.h"

namespace {

using namespace kelv::ui;

// Measures two operations on fax send lists: checking one new recipient against a filled list, and
// replacing a list with the entries an address-book library returns. Put and Numbered make the
// recipients for the first; text too long for a field is cut and stays zero-terminated. BookRoot
// prepares the folder, library, book file and environment variable that ShowAddressBook needs, so
// it must exist before the call. ListDeleter lets unique_ptr release the lists through
// FreeFaxSendList.
template <size_t N>
void Put(char16_t (&field)[N], const std::string& text) {
    std::memset(field, 0, sizeof field);
    for (size_t i = 0; i < text.size() && i + 1 < N; ++i) field[i] = static_cast<char16_t>(text[i]);
}

FaxRecipient Numbered(int i) {
    FaxRecipient r{};
    Put(r.Number, "0301" + std::to_string(100000 + i));
    Put(r.Name, "Recipient " + std::to_string(i));
    return r;
}

struct ListDeleter {
    void operator()(FaxSendListRecord* r) const { (void)FreeFaxSendList(r); }
};

void BM_CheckNewRecipientOn1000(benchmark::State& state) {
    std::unique_ptr<FaxSendListRecord, ListDeleter> list(CreateFaxSendList());
    std::vector<FaxRecipient> all;
    for (int i = 0; i < 1000; ++i) all.push_back(Numbered(i));
    if (!ReplaceFaxRecipients(list.get(), all.data(), all.size())) abort();
    FaxRuleContext context;
    context.card_kind = 2;
    // Well above the 1,000 entries held, so the limit leaves room for one more.
    context.model_limit = 10000;
    // Gives number 0301105000, while the list ends at 0301100999, so the new recipient duplicates
    // no entry.
    const FaxRecipient fresh = Numbered(5000);
    for (auto _ : state) {
        int code = 0;
        benchmark::DoNotOptimize(CheckNewRecipient(context, list->Recipients, fresh, &code));
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_CheckNewRecipientOn1000)->Unit(benchmark::kMicrosecond);

// A root holding the library double and a book of 10,000 entries.
struct BookRoot {
    BookRoot() {
        std::string templ = (std::filesystem::temp_directory_path() / "kelv-fax-bench.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so templ holds the real folder name
        // afterwards.
        if (!mkdtemp(templ.data())) abort();
        root = templ;
        kelv::testhooks::SetRoot(root);
        std::filesystem::create_directories(root + "/c/Lib");
        std::filesystem::copy_file(kelv::bench::ProgramFolder() + "/libkelvfaxbookdouble.so",
                                   root + "/c/Lib/libkelvfaxbookdouble.so");
        std::ofstream book(root + "/c/book.csv", std::ios::binary);
        for (int i = 0; i < 10000; ++i)
            book << "0,0301" << 100000 + i << ",0,Recipient " << i << ",Kelv,0,0,0,,0,0,,,\r\n";
        setenv("KELV_FAX_BOOK_ANSWER", "list", 1);
    }
    ~BookRoot() {
        unsetenv("KELV_FAX_BOOK_ANSWER");
        // With an error_code, remove_all reports a failed deletion without throwing from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

void BM_TakeBack10000FromTheLibrary(benchmark::State& state) {
    // Declared first and so destroyed last, after the list has been freed.
    BookRoot where;
    AddressBookCall call;
    call.library = u"C:\\Lib\\kelvfaxbookdouble.dll";
    call.file = u"C:\\book.csv";
    call.limit = 10000;
    std::unique_ptr<FaxSendListRecord, ListDeleter> list(CreateFaxSendList());
    for (auto _ : state) {
        const AddressBookOutcome out = ShowAddressBook(call, list.get(), nullptr, nullptr);
        // Each round must replace the list and not append to it: a second round that appended
        // would count 20,000.
        if (!out.replaced || GetPtrListCount(list->Recipients) != 10000) {
            state.SkipWithError("the take-back failed");
            break;
        }
    }
}
BENCHMARK(BM_TakeBack10000FromTheLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
