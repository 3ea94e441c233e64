// Fuzz target: a TIFF file to send read into pages, and each page coded in
// T.4 at fine and standard resolution.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "fax/fax_chunk.h"
#include "fax/t4_pages.h"
#include "fax/t4_tiff_pages.h"

namespace {

int Quiet(const char*, va_list)
{
    return 0;
}

// Pages of a size the document conversion never makes stay out of the
// coder; the reader itself sees every size.
constexpr int kMaxCodedOctets = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes a file name: the input lives in an anonymous file.
    int fd = memfd_create("tiff", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    fax_log* log = fax_log_new(Quiet);
    lnode* queue = nullptr;
    int rows = 0;
    t4_tiff_read_pages(log, path.c_str(), &queue, &rows);
    close(fd);

    t4_pages store{};
    if (t4_pages_open(&store, Quiet, nullptr, rows)) {
        void* item = nullptr;
        int index = 0;
        while (lget(&queue, &item)) {
            auto* page = static_cast<fax_chunk*>(item);
            if (static_cast<long long>(page->length) * page->rows > kMaxCodedOctets) {
                fax_chunk_free(page);
                continue;
            }
            lputend(&store.queue, page);
            pages_init(&store, 0, 9600 * 20);
            t4_pages_set_page_size(&store, index++ % 2 ? T4_ROWS_STANDARD : T4_ROWS_FINE, T4_WIDTH_A4);
            int length = 0;
            t4_pages_next(&store, &length);
        }
        t4_pages_free(&store);
    }
    fax_chunk_queue_flush(&queue);
    fax_log_free(log);
    return 0;
}
