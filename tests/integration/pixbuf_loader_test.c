/* The gdk-pixbuf loader as programs use it, against daubly-render.
 *
 *   pixbuf_loader_test DAUBLY_RENDER SCRATCH BINARY_DOC TEXT_DOC
 *
 * Run with GDK_PIXBUF_MODULE_FILE naming a cache that holds the built
 * loader, XDG_DATA_DIRS reaching the Daubly MIME types, and TMPDIR an empty
 * folder of the test's own. Every image the loader gives must be
 * byte-identical to daubly-render's PNG of the same size (both straight
 * 8-bit RGBA from the same premultiplied samples): opened by file name at
 * several sizes, fed as bytes in small pieces, and loaded from several
 * threads at once. Bad input ends in a GError, and no temporary file stays.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <string.h>

static const char *tool;
static const char *scratch;
static int failures;

#define CHECK(cond, ...)                         \
  do {                                           \
    if (!(cond)) {                               \
      fprintf(stderr, "FAIL: " __VA_ARGS__);     \
      fputc('\n', stderr);                       \
      ++failures;                                \
    }                                            \
  } while (0)

/* daubly-render's PNG of DOC at WIDTH x HEIGHT, read back with the PNG
 * loader (which keeps the samples as stored). */
static GdkPixbuf *reference(const char *doc, int width, int height) {
  char columns[16], rows[16];
  g_snprintf(columns, sizeof columns, "%d", width);
  g_snprintf(rows, sizeof rows, "%d", height);
  gchar *out = g_build_filename(scratch, "reference.png", NULL);
  const gchar *argv[] = {tool, "--quiet", "--columns", columns, "--rows", rows, "-o", out, "--", doc, NULL};
  gint status = -1;
  GError *error = NULL;
  GdkPixbuf *pixbuf = NULL;
  if (!g_spawn_sync(NULL, (gchar **)argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, NULL, &status, &error) ||
      !g_spawn_check_wait_status(status, &error)) {
    CHECK(0, "daubly-render %s at %dx%d: %s", doc, width, height, error->message);
    g_clear_error(&error);
  } else {
    pixbuf = gdk_pixbuf_new_from_file(out, &error);
    CHECK(pixbuf != NULL, "reading %s: %s", out, error ? error->message : "?");
    g_clear_error(&error);
  }
  g_unlink(out);
  g_free(out);
  return pixbuf;
}

/* Same size, RGBA 8-bit, every byte of every row equal. */
static void compare(const char *what, GdkPixbuf *got, GdkPixbuf *want) {
  if (got == NULL || want == NULL) {
    CHECK(0, "%s: no image to compare", what);
    return;
  }
  int w = gdk_pixbuf_get_width(want), h = gdk_pixbuf_get_height(want);
  CHECK(gdk_pixbuf_get_width(got) == w && gdk_pixbuf_get_height(got) == h, "%s: %dx%d, expected %dx%d",
        what, gdk_pixbuf_get_width(got), gdk_pixbuf_get_height(got), w, h);
  CHECK(gdk_pixbuf_get_has_alpha(got) && gdk_pixbuf_get_n_channels(got) == 4 &&
            gdk_pixbuf_get_bits_per_sample(got) == 8,
        "%s: not 8-bit RGBA", what);
  if (failures) return;
  const guchar *a = gdk_pixbuf_read_pixels(got), *b = gdk_pixbuf_read_pixels(want);
  int sa = gdk_pixbuf_get_rowstride(got), sb = gdk_pixbuf_get_rowstride(want);
  long differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x)
      differing += a[(gsize)y * sa + x] != b[(gsize)y * sb + x];
  CHECK(differing == 0, "%s: %ld of %d samples differ from daubly-render's", what, differing, w * h * 4);
}

static void open_at_sizes(const char *doc) {
  /* A thumbnail, an odd size and the canvas at one unit per pixel; the
   * shape is kept, so the height is three quarters of the width. */
  const int widths[] = {128, 301, 1024};
  for (size_t i = 0; i < G_N_ELEMENTS(widths); ++i) {
    GError *error = NULL;
    GdkPixbuf *got = gdk_pixbuf_new_from_file_at_size(doc, widths[i], widths[i], &error);
    CHECK(got != NULL, "%s at %d: %s", doc, widths[i], error ? error->message : "?");
    g_clear_error(&error);
    if (got == NULL) continue;
    int w = gdk_pixbuf_get_width(got), h = gdk_pixbuf_get_height(got);
    CHECK(w == widths[i] && h == (widths[i] * 3 + 2) / 4, "%s at %d: %dx%d", doc, widths[i], w, h);
    GdkPixbuf *want = reference(doc, w, h);
    gchar *what = g_strdup_printf("%s at %dx%d", doc, w, h);
    compare(what, got, want);
    g_free(what);
    g_object_unref(got);
    if (want) g_object_unref(want);
  }
}

/* The bytes of DOC written in pieces of PIECE bytes to a loader of the
 * Daubly type asked for WIDTH x HEIGHT; NULL with ERROR on failure. */
static GdkPixbuf *load_bytes(const guchar *data, gsize size, gsize piece, int width, int height,
                             GError **error) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("daubly", error);
  if (loader == NULL) return NULL;
  gdk_pixbuf_loader_set_size(loader, width, height);
  gboolean ok = TRUE;
  for (gsize at = 0; ok && at < size; at += piece)
    ok = gdk_pixbuf_loader_write(loader, data + at, MIN(piece, size - at), error);
  GError *closing = NULL;
  if (!gdk_pixbuf_loader_close(loader, ok ? error : &closing)) ok = FALSE;
  g_clear_error(&closing);
  GdkPixbuf *pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : NULL;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

static void feed_bytes(const char *doc) {
  gchar *data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(doc, &data, &size, NULL)) {
    CHECK(0, "cannot read %s", doc);
    return;
  }
  GError *error = NULL;
  GdkPixbuf *got = load_bytes((const guchar *)data, size, 1000, 200, 150, &error);
  CHECK(got != NULL, "%s fed in pieces: %s", doc, error ? error->message : "?");
  g_clear_error(&error);
  GdkPixbuf *want = reference(doc, 200, 150);
  gchar *what = g_strdup_printf("%s fed in pieces", doc);
  compare(what, got, want);
  g_free(what);
  if (got) g_object_unref(got);
  if (want) g_object_unref(want);
  g_free(data);
}

typedef struct {
  const char *doc;
  GdkPixbuf *pixbuf;
  gchar *error;
} ThreadLoad;

static gpointer load_in_thread(gpointer data) {
  ThreadLoad *load = data;
  GError *error = NULL;
  load->pixbuf = gdk_pixbuf_new_from_file_at_size(load->doc, 160, 120, &error);
  if (error) load->error = g_strdup(error->message);
  g_clear_error(&error);
  return NULL;
}

/* The loader says it is thread-safe: loads from several threads at once
 * must each give the image a single load gives. */
static void load_from_threads(const char *binary, const char *text) {
  enum { kThreads = 6 };
  ThreadLoad loads[kThreads];
  GThread *threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    loads[i] = (ThreadLoad){i % 2 ? text : binary, NULL, NULL};
    threads[i] = g_thread_new("load", load_in_thread, &loads[i]);
  }
  for (int i = 0; i < kThreads; ++i) g_thread_join(threads[i]);
  GdkPixbuf *want[2] = {reference(binary, 160, 120), reference(text, 160, 120)};
  for (int i = 0; i < kThreads; ++i) {
    CHECK(loads[i].pixbuf != NULL, "thread %d: %s", i, loads[i].error ? loads[i].error : "?");
    gchar *what = g_strdup_printf("%s from thread %d", loads[i].doc, i);
    compare(what, loads[i].pixbuf, want[i % 2]);
    g_free(what);
    if (loads[i].pixbuf) g_object_unref(loads[i].pixbuf);
    g_free(loads[i].error);
  }
  for (int i = 0; i < 2; ++i)
    if (want[i]) g_object_unref(want[i]);
}

/* Input the loader must refuse with a GError: no bytes at all, a file of
 * another kind that the plug-in reads as a text document without strokes,
 * the magic cut short, and a size no image can have. A damaged document
 * that the plug-in can still read (cut short, or random bytes behind the
 * magic) is painted as far as it goes, as the plug-in paints it for every
 * host: an image, never a crash. */
static void bad_input(const char *binary) {
  gchar *data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(binary, &data, &size, NULL)) {
    CHECK(0, "cannot read %s", binary);
    return;
  }
  guchar noise[4096];
  memcpy(noise, "BUAD", 4);
  guint32 state = 12345;
  for (size_t i = 4; i < sizeof noise; ++i) noise[i] = (guchar)((state = state * 1103515245u + 12345u) >> 24);
  static const guchar words[] = "hello\nthis is no painting\n";
  static const guchar cut_magic[] = "BUA";

  const struct {
    const char *what;
    const guchar *bytes;
    gsize size;
    int width, height;
    gboolean refused;
  } cases[] = {
      {"an empty document", (const guchar *)data, 0, 64, 48, TRUE},
      {"plain text", words, sizeof words - 1, 64, 48, TRUE},
      {"the magic cut short", cut_magic, 3, 64, 48, TRUE},
      {"a size beyond the plug-in's largest side", (const guchar *)data, size, 2500000, 1875000, TRUE},
      {"a binary document cut in half", (const guchar *)data, size / 2, 96, 72, FALSE},
      {"random bytes behind the magic", noise, sizeof noise, 96, 72, FALSE},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(cases); ++i) {
    GError *error = NULL;
    GdkPixbuf *got = load_bytes(cases[i].bytes, cases[i].size, 777, cases[i].width, cases[i].height, &error);
    if (cases[i].refused)
      CHECK(got == NULL && error != NULL && error->domain == GDK_PIXBUF_ERROR, "%s: %s", cases[i].what,
            got ? "an image" : "no GError from gdk-pixbuf's domain");
    else
      CHECK(got != NULL && gdk_pixbuf_get_width(got) == cases[i].width &&
                gdk_pixbuf_get_height(got) == cases[i].height,
            "%s: %s", cases[i].what, error ? error->message : "not an image of the size asked for");
    if (got) g_object_unref(got);
    g_clear_error(&error);
  }
  g_free(data);
}

static void no_file_left(void) {
  GDir *dir = g_dir_open(g_get_tmp_dir(), 0, NULL);
  const gchar *name;
  while (dir && (name = g_dir_read_name(dir)) != NULL) CHECK(0, "left in %s: %s", g_get_tmp_dir(), name);
  if (dir) g_dir_close(dir);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DAUBLY_RENDER SCRATCH BINARY_DOC TEXT_DOC\n", argv[0]);
    return 2;
  }
  tool = argv[1];
  scratch = argv[2];
  const char *binary = argv[3], *text = argv[4];

  GdkPixbufFormat *format = gdk_pixbuf_get_file_info(binary, NULL, NULL);
  CHECK(format != NULL && strcmp(gdk_pixbuf_format_get_name(format), "daubly") == 0,
        "%s is not taken for a Daubly document", binary);
  format = gdk_pixbuf_get_file_info(text, NULL, NULL);
  CHECK(format != NULL && strcmp(gdk_pixbuf_format_get_name(format), "daubly") == 0,
        "%s is not taken for a Daubly document", text);

  open_at_sizes(binary);
  open_at_sizes(text);
  feed_bytes(binary);
  load_from_threads(binary, text);
  bad_input(binary);
  no_file_left();
  if (failures == 0) printf("ok: the loader's images are daubly-render's, bad input is a GError\n");
  return failures ? 1 : 0;
}
