/*
 * Builds the AppContext on a dedicated pthread with an 8 MiB stack. The worker fills a ContextJob
 * slot with build_context's result, and the caller joins the thread before reading that slot, so
 * no locking is needed.
 */
#include "app_context.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>

#include "core/errors.hpp"
#include "core/paths.hpp"

namespace sonavel {
namespace {

// Both page files must exist and decode. index.html is decoded only as a check; just the favicon's
// bytes are kept.
Result<AppContext> build_context() {
    AppContext context{embedded_assets(), app_data_dir(), {}};
    for (const char* key : {"/index.html", "/favicon.png"}) {
        const AssetEntry* entry = context.assets.find(key);
        if (!entry) return fail(std::string("the page's ") + key + " is missing");
        auto plain = brotli_decompress(entry->data, entry->size, entry->plain_size);
        if (!plain) return plain.error();
        if (std::strcmp(key, "/favicon.png") == 0) context.icon_png = std::move(*plain);
    }
    return context;
}

struct ContextJob {
    std::optional<Result<AppContext>> result;
};

void* context_thread(void* data) {
    static_cast<ContextJob*>(data)->result = build_context();
    return nullptr;
}

}  // namespace

std::optional<AppContext> build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 8u << 20 is 8 MiB, matching the message below.
    pthread_attr_setstacksize(&attr, 8u << 20);
    ContextJob job;
    pthread_t thread;
    int err = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        std::cerr << "fatal: unable to create thread with 8MiB stack: " << os_error(err).message << "\n";
        return std::nullopt;
    }
    // The join orders the thread's write of job.result before this read.
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        if (job.result) std::cerr << "error: " << job.result->error().message << "\n";
        std::cerr << "fatal: building the application context failed during its creation\n";
        return std::nullopt;
    }
    return std::move(job.result->value());
}

}  // namespace sonavel
