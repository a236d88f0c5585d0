/*
 * Reads a MessageQueue: ordinary messages come out first, then the posted quit.
 */
#include "platform/message_queue.h"

int message_queue_peek(const MessageQueue &q, PlatformMessage *out)
{
    if (!q.messages.empty()) {
        *out = q.messages.front();
        return 1;
    }
    // Peek reports the quit without clearing it, so a peek followed by a take sees the same
    // message.
    if (q.quit_posted) {
        *out = {MSG_QUIT, q.quit_code};
        return 1;
    }
    return 0;
}

void message_queue_take(MessageQueue *q, PlatformMessage *out)
{
    if (!q->messages.empty()) {
        *out = q->messages.front();
        q->messages.pop_front();
    } else if (q->quit_posted) {
        *out = {MSG_QUIT, q->quit_code};
        // Taking the quit clears it; it returns only after another post.
        q->quit_posted = false;
    } else {
        *out = {MSG_NONE, 0};
    }
}
