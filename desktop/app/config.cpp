// The application's configuration and context. See config.h.
#include "desktop/app/config.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/app/access.h"
#include "desktop/window_shell/embedded_assets.h"

namespace quorbit::desktop::app {

namespace {

SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  // The copy supplies the terminating null that sscanf needs and a string_view may lack. All three
  // numbers must convert: "1.2" gives 2 and ends the process, while "1.2.3-beta" passes as 1.2.3.
  if (std::sscanf(std::string(text).c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch) != 3) {
    std::fprintf(stderr, "the configured version %s is not a semantic version\n", std::string(text).c_str());
    std::exit(101);
  }
  return v;
}

}  // namespace

AppContext build_context() {
  AppContext context;
  context.package_version = parse_version(records::version);
  context.assets = std::make_shared<window_shell::EmbeddedAssets>();
  context.capability = page_capability();
  return context;
}

AppContext build_context_on_thread() {
  constexpr std::size_t stack_size = 8 * 1024 * 1024;
  struct Job {
    AppContext context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthreads takes; job
  // reaches it as arg. The error is returned, not left in errno.
  int error = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        static_cast<Job*>(arg)->context = build_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(101);
  }
  // The new thread writes into job on this stack, so it must finish before the context is read or
  // this function returns.
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace quorbit::desktop::app
