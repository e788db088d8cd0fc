// Runner for scripts/bench/page_scripts.py: one window with a bare web view that carries the
// find script and the title-bar colour script, as the window builder injects them, under a
// header bar that the program's own code paints.
//
//   vekk-bench-page-scripts <page.html> <find.js> <title_bar_color.js> <query> <runs>
//
// After one warm-up of each, it takes turns `runs` times between
//   - the find script's search (`vekkFind.search`) and the engine's own find controller counting
//     the same text without regard to case, up to 1000 matches; each timed from the call in this
//     process to the answer (the script's time inside the page goes with it);
//   - one title-bar colour update: the page's top colour changes, then the script's own update
//     function samples it and sends the colour through `__SHELL__.invoke`, which here posts it to
//     this process; this process sets it on the header bar as the program does and answers the
//     page. Timed here from the call to the page's answer and to the colour's arrival, beside an
//     empty call; the frame that paints the bar with the colour, from its start to its end; and,
//     in the page, the update's own work on a page that has settled (sampling and sending, a mean
//     over many updates, since the page's clock has whole milliseconds only) and the sampling of
//     an update that finds the colour already sent.
// Each line on standard output is one sample: "find script <ms> <in-page ms> <matches>",
// "find engine <ms> <matches>", "title <ms to the answer> <ms to the message> <ms of an empty
// call> <in-page ms of one update> <in-page ms of one update that sends nothing> <ms of the
// frame that paints the colour>". It asserts nothing.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/window/header_paint.hpp"

namespace {

// Set before the scripts: the find script is on, the title-bar script's update function is
// kept when it schedules itself, and the bridge's invoke is a message to this process that
// this process answers.
constexpr const char* kPrelude = R"JS(
window.vekkConfig = { enable_find: true };
(function () {
  const setTimer = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    if (typeof fn === "function" && fn.name === "update") window.__vekkBenchUpdate = fn;
    return setTimer.call(window, fn, ms, ...rest);
  };
  const waiting = new Map();
  let next = 1;
  window.__vekkBenchReply = function (id) {
    const resolve = waiting.get(id);
    waiting.delete(id);
    if (resolve) resolve(null);
  };
  window.__SHELL__ = {
    invoke(command, args) {
      const id = next++;
      return new Promise((resolve) => {
        waiting.set(id, (value) => {
          resolve(value);
          if (window.__vekkBenchSent) window.__vekkBenchSent(performance.now());
        });
        window.webkit.messageHandlers.vekkBench.postMessage({ id, command, red: args.red, green: args.green, blue: args.blue });
      });
    },
  };
})();
)JS";

constexpr const char* kScriptSearch = R"JS(
const t = performance.now();
const s = vekkFind.search(query);
return [performance.now() - t, s.matchCount];
)JS";

// The page's clock is coarse (whole milliseconds), so the update is timed in this process: the
// colour changes in one call, the update runs in the next, and an empty call measures the cost
// of a call itself.
constexpr const char* kTitleChange = R"JS(
document.body.style.backgroundColor = color;
document.documentElement.style.backgroundColor = color;
for (let i = 0; !window.__vekkBenchUpdate && i < 50; i++) await new Promise((r) => setTimeout(r, 10));
if (!window.__vekkBenchUpdate) throw new Error("the title-bar script never scheduled its update");
getComputedStyle(document.body).backgroundColor;
return [0];
)JS";

// The schedule started by the change above runs later and finds the colour already sent.
constexpr const char* kTitleUpdate = R"JS(
const sent = new Promise((resolve) => { window.__vekkBenchSent = resolve; });
window.__vekkBenchUpdate();
const end = await Promise.race([sent, new Promise((r) => setTimeout(() => r(-1), 2000))]);
window.__vekkBenchSent = null;
if (end < 0) throw new Error("no colour was sent");
return [0];
)JS";

constexpr const char* kEmpty = "return [0];";

// The update's own work in the page, with its clock. An update runs 150 ms after a change, when
// the page has long been laid out again; so each colour change is followed by a hit test that
// brings the layout up to date, and the same loop without the update is taken away. The update's
// sending happens in a microtask, which each round lets run.
constexpr const char* kTitleSampling = R"JS(
const colors = ["rgb(10, 20, 30)", "rgb(40, 50, 60)"];
const n = 200;
const change = (i) => {
  document.body.style.backgroundColor = colors[i % 2];
  document.documentElement.style.backgroundColor = colors[i % 2];
  document.elementFromPoint(0, 0);
};
let t = performance.now();
for (let i = 0; i < n; i++) { change(i); await null; }
const settling = performance.now() - t;
t = performance.now();
for (let i = 0; i < n; i++) { change(i); window.__vekkBenchUpdate(); await null; }
const updating = performance.now() - t;
t = performance.now();
for (let i = 0; i < n; i++) { window.__vekkBenchUpdate(); await null; }
const unchanged = performance.now() - t;
return [(updating - settling) / n, unchanged / n];
)JS";

struct Bench {
  GtkWidget* window = nullptr;
  GtkWidget* header = nullptr;
  WebKitWebView* view = nullptr;
  shell::Color color;
  bool colored = false;
  // The frame that paints the colour of the timed update: awaited from the colour's arrival,
  // started at the frame clock's first phase and ended after its paint.
  bool await_frame = false;
  bool frame_pending = false;
  gint64 frame_started = 0;
  double frame_ms = -1;
  GMainLoop* loop = nullptr;
  std::string query;
  int runs = 0;
  int round = 0;  // 0 is the warm-up
  gint64 started = 0;
  bool loaded = false;
  int status = 0;
  double update_ms = 0;
  double to_message_ms = 0;
  double empty_ms = 0;
  gint64 message_at = 0;
};

void fail(Bench* b, const std::string& why) {
  std::fprintf(stderr, "vekk-bench-page-scripts: %s\n", why.c_str());
  b->status = 1;
  g_main_loop_quit(b->loop);
}

double elapsed_ms(const Bench* b) { return (g_get_monotonic_time() - b->started) / 1000.0; }

void next_step(Bench* b);
void find_engine(Bench* b);
void title_update(Bench* b);

std::string read_file(const char* path) {
  gchar* text = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path, &text, &size, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::string out(text, size);
  g_free(text);
  return out;
}

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* name) {
  const std::string text = source + "\n//# sourceURL=vekk://page_scripts/" + name + "\n";
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Runs `body` as an async function in the page and hands its value (an array) to `done`.
void call(Bench* b, const char* body, GVariant* args, void (*done)(Bench*, JSCValue*)) {
  struct Pending {
    Bench* bench;
    void (*done)(Bench*, JSCValue*);
  };
  b->started = g_get_monotonic_time();
  webkit_web_view_call_async_javascript_function(
      b->view, body, -1, args, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        auto* pending = static_cast<Pending*>(data);
        Bench* bench = pending->bench;
        auto finish = pending->done;
        delete pending;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string why = error ? error->message : "no value";
          g_clear_error(&error);
          fail(bench, "page script: " + why);
          return;
        }
        finish(bench, value);
        g_object_unref(value);
      },
      new Pending{b, done});
}

double number_at(JSCValue* array, int index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  double value = jsc_value_to_double(item);
  g_object_unref(item);
  return value;
}

GVariant* dict_of(const char* name, const char* value) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", name, g_variant_new_string(value));
  return g_variant_builder_end(&builder);
}

void find_script(Bench* b) {
  // Each search starts from a page without marks, as the engine's count does.
  webkit_web_view_evaluate_javascript(b->view, "vekkFind.search('')", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  call(b, kScriptSearch, dict_of("query", b->query.c_str()), [](Bench* bench, JSCValue* value) {
    double total = elapsed_ms(bench);
    if (bench->round > 0) {
      std::printf("find script %.3f %.3f %d\n", total, number_at(value, 0),
                  static_cast<int>(number_at(value, 1)));
      std::fflush(stdout);
    }
    find_engine(bench);
  });
}

void on_counted(WebKitFindController*, guint count, gpointer data) noexcept {
  auto* b = static_cast<Bench*>(data);
  double total = elapsed_ms(b);
  if (b->round > 0) {
    std::printf("find engine %.3f %u\n", total, count);
    std::fflush(stdout);
  }
  title_update(b);
}

void find_engine(Bench* b) {
  b->started = g_get_monotonic_time();
  webkit_find_controller_count_matches(webkit_web_view_get_find_controller(b->view),
                                       b->query.c_str(), WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE,
                                       1000);
}

void title_update(Bench* b) {
  const char* color = b->round % 2 ? "rgb(30, 60, 90)" : "rgb(200, 220, 240)";
  call(b, kTitleChange, dict_of("color", color), [](Bench* bench, JSCValue*) {
    bench->message_at = 0;
    bench->frame_ms = -1;
    bench->await_frame = true;
    call(bench, kTitleUpdate, nullptr, [](Bench* b2, JSCValue*) {
      b2->update_ms = elapsed_ms(b2);
      if (!b2->message_at) {
        fail(b2, "the update sent no colour");
        return;
      }
      b2->to_message_ms = (b2->message_at - b2->started) / 1000.0;
      call(b2, kEmpty, nullptr, [](Bench* b3, JSCValue*) {
        b3->empty_ms = elapsed_ms(b3);
        call(b3, kTitleSampling, nullptr, [](Bench* b4, JSCValue* value) {
          if (b4->frame_ms < 0) {
            fail(b4, "no frame painted the colour");
            return;
          }
          if (b4->round > 0) {
            std::printf("title %.3f %.3f %.3f %.4f %.4f %.3f\n", b4->update_ms, b4->to_message_ms,
                        b4->empty_ms, number_at(value, 0), number_at(value, 1), b4->frame_ms);
            std::fflush(stdout);
          }
          // Past the schedules the colour changes started.
          g_timeout_add(
              250,
              [](gpointer data) noexcept -> gboolean {
                auto* b5 = static_cast<Bench*>(data);
                ++b5->round;
                next_step(b5);
                return G_SOURCE_REMOVE;
              },
              b4);
        });
      });
    });
  });
}

void next_step(Bench* b) {
  if (b->round > b->runs) {
    g_main_loop_quit(b->loop);
    return;
  }
  find_script(b);
}

// The colour command as the program carries it out on a window with a header bar: keep the
// colour and draw the bar again; then answer the page.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
  auto* b = static_cast<Bench*>(data);
  b->message_at = g_get_monotonic_time();
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  auto member = [message](const char* name) {
    JSCValue* item = jsc_value_object_get_property(message, name);
    int value = jsc_value_to_int32(item);
    g_object_unref(item);
    return value;
  };
  const int id = member("id");
  b->color = shell::Color{static_cast<std::uint8_t>(member("red")),
                          static_cast<std::uint8_t>(member("green")),
                          static_cast<std::uint8_t>(member("blue")), 255};
  b->colored = true;
  gtk_widget_queue_draw(b->header);
  if (b->await_frame) {
    b->await_frame = false;
    b->frame_pending = true;
    b->frame_started = 0;
  }
  gchar* reply = g_strdup_printf("window.__vekkBenchReply(%d)", id);
  webkit_web_view_evaluate_javascript(b->view, reply, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  g_free(reply);
}

gboolean on_header_draw(GtkWidget* header, cairo_t* cr, gpointer data) noexcept {
  auto* b = static_cast<Bench*>(data);
  if (b->colored) shell::paint_header_background(header, cr, b->color);
  return FALSE;
}

void on_frame_phase(GdkFrameClock*, gpointer data) noexcept {
  auto* b = static_cast<Bench*>(data);
  if (b->frame_pending && !b->frame_started) b->frame_started = g_get_monotonic_time();
}

void on_after_paint(GdkFrameClock*, gpointer data) noexcept {
  auto* b = static_cast<Bench*>(data);
  if (!b->frame_pending || !b->frame_started) return;
  b->frame_ms = (g_get_monotonic_time() - b->frame_started) / 1000.0;
  b->frame_pending = false;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  auto* b = static_cast<Bench*>(data);
  if (event != WEBKIT_LOAD_FINISHED || b->loaded) return;
  b->loaded = true;
  next_step(b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs(
        "usage: vekk-bench-page-scripts <page.html> <find.js> <title_bar_color.js> "
        "<query> <runs>\n",
        stderr);
    return 2;
  }
  gtk_init(&argc, &argv);
  Bench bench;
  bench.query = argv[4];
  bench.runs = std::atoi(argv[5]);
  bench.loop = g_main_loop_new(nullptr, FALSE);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, kPrelude, "bench-prelude.js");
  add_script(manager, read_file(argv[2]), "find.js");
  add_script(manager, read_file(argv[3]), "title_bar_color.js");
  g_signal_connect(manager, "script-message-received::vekkBench", G_CALLBACK(on_message), &bench);
  webkit_user_content_manager_register_script_message_handler(manager, "vekkBench");

  bench.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
  g_signal_connect(bench.view, "load-changed", G_CALLBACK(on_load), &bench);
  g_signal_connect(webkit_web_view_get_find_controller(bench.view), "counted-matches",
                   G_CALLBACK(on_counted), &bench);

  bench.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bench.window), 1280, 800);
  bench.header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bench.header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(bench.window), bench.header);
  // The header bar's background is transparent, as the program's transparent title bar is.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "headerbar { background: transparent; box-shadow: none; }",
                                  -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bench.header),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(bench.header, "draw", G_CALLBACK(on_header_draw), &bench);
  gtk_container_add(GTK_CONTAINER(bench.window), GTK_WIDGET(bench.view));
  gtk_widget_show_all(bench.window);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(bench.window);
  for (const char* phase : {"flush-events", "before-paint", "update", "layout", "paint"})
    g_signal_connect(clock, phase, G_CALLBACK(on_frame_phase), &bench);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &bench);

  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(bench.view, uri);
  g_free(uri);
  g_main_loop_run(bench.loop);
  return bench.status;
}
