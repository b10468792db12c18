/*
 * Hands closures to the GLib main loop: each is boxed on the heap, run once by run_once, and freed
 * by destroy_task when GLib removes its source.
 */
#include "main_thread.hpp"

#include <glib.h>

#include <memory>

namespace sonavel {
namespace {

using Task = std::function<void()>;

gboolean run_once(gpointer data) {
    (*static_cast<Task*>(data))();
    // Returning G_SOURCE_REMOVE drops the source after one run, which is when destroy_task frees
    // the closure.
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

}  // namespace

// GLib owns the task from here and frees it through destroy_task.
void post_to_main(Task task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, std::make_unique<Task>(std::move(task)).release(), destroy_task);
}

void run_after(std::chrono::milliseconds delay, Task task) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                       std::make_unique<Task>(std::move(task)).release(), destroy_task);
}

}  // namespace sonavel
