/*
 * Holds the one shared state object, constructed on first use.
 */
#include "viewer/viewer_messages.h"

ViewerShared& Viewer() {
    static ViewerShared shared;
    return shared;
}
