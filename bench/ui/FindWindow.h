/*
 * Asks the X server, in blocking round trips, for the root's direct children and then for each
 * one's title and map state, stopping at the first match. A window not yet mapped gives 0, so a
 * caller waiting for a program to start polls it.
 */
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace quibbet::bench {

// The viewable top-level window titled "Quibbet", or 0.
inline xcb_window_t findWindow(xcb_connection_t* connection, xcb_window_t root) {
    xcb_window_t found = 0;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree == nullptr) return 0;
    // The list points into the reply, so `tree` is freed only after the loop.
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
        xcb_get_property_reply_t* name =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                   nullptr);
        // The string copies the value before `name` is freed; a window without a title yields an
        // empty one and is passed over.
        const bool titled =
            name != nullptr &&
            std::string(static_cast<const char*>(xcb_get_property_value(name)),
                        std::size_t(xcb_get_property_value_length(name))) == "Quibbet";
        free(name);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        if (titled && attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            found = children[i];
        }
        free(attributes);
    }
    free(tree);
    return found;
}

}  // namespace quibbet::bench
