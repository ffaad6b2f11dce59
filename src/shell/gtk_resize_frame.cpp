#include "shell/gtk_resize_frame.hpp"

#include <optional>
#include <string>

namespace shell {

namespace {
constexpr guint kBorder = 4;
// How far along an edge from a corner the pointer still grabs the corner.
constexpr double kCorner = 16;

struct Frame {
  GtkWindow* window;
  std::optional<GdkWindowEdge> hovered;
};

std::optional<GdkWindowEdge> edgeAt(GtkWidget* frame, double x, double y) {
  const double width = gtk_widget_get_allocated_width(frame);
  const double height = gtk_widget_get_allocated_height(frame);
  const double border = gtk_container_get_border_width(GTK_CONTAINER(frame));
  if (x >= border && x < width - border && y >= border && y < height - border) return std::nullopt;
  const int column = x < kCorner ? 0 : (x >= width - kCorner ? 2 : 1);
  const int row = y < kCorner ? 0 : (y >= height - kCorner ? 2 : 1);
  static constexpr GdkWindowEdge kEdges[3][3] = {
      {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
      {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  return kEdges[row][column];
}

const char* cursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* frame = static_cast<Frame*>(data);
  auto edge = edgeAt(widget, event->x, event->y);
  if (edge == frame->hovered) return FALSE;
  frame->hovered = edge;
  GdkCursor* cursor = edge ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursorName(*edge)) : nullptr;
  gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return FALSE;
}

gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* frame = static_cast<Frame*>(data);
  auto edge = edgeAt(widget, event->x, event->y);
  if (event->button != GDK_BUTTON_PRIMARY || !edge) return FALSE;
  gtk_window_begin_resize_drag(frame->window, *edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  constexpr auto kFitted = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  gtk_container_set_border_width(GTK_CONTAINER(data), (event->new_window_state & kFitted) != 0 ? 0 : kBorder);
  return FALSE;
}

void paint(GtkWidget* frame, const char* colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("* { background-color: ") + colour + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(frame), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}
}  // namespace

GtkWidget* newResizeFrame(GtkWindow* window, GtkWidget* content, const char* colour) {
  GtkWidget* frame = gtk_event_box_new();
  gtk_container_set_border_width(GTK_CONTAINER(frame), kBorder);
  gtk_container_add(GTK_CONTAINER(frame), content);
  paint(frame, colour);
  gtk_widget_add_events(frame, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  auto* state = new Frame{window, std::nullopt};
  g_object_set_data_full(G_OBJECT(frame), "talvex-resize-frame", state,
                         [](gpointer data) { delete static_cast<Frame*>(data); });
  g_signal_connect(frame, "motion-notify-event", G_CALLBACK(onMotion), state);
  g_signal_connect(frame, "button-press-event", G_CALLBACK(onPress), state);
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(onWindowState), frame, GConnectFlags(0));
  return frame;
}

}  // namespace shell
