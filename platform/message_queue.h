// message_queue.h - the queue behind a platform's messages, shared by the
// platform implementations.
//
// Messages come out in the order they went in; a posted quit (MSG_QUIT with
// its exit code) comes only once the queue is otherwise empty, and a second
// post before it is taken replaces the code.
#pragma once

#include <deque>

#include "platform/platform.h"

struct MessageQueue {
    std::deque<PlatformMessage> messages;
    bool quit_posted = false;
    int quit_code = 0;
};

inline void message_queue_push(MessageQueue *q, int type, int32_t param) { q->messages.push_back({type, param}); }
inline void message_queue_post_quit(MessageQueue *q, int code)
{
    q->quit_posted = true;
    q->quit_code = code;
}
// True when neither a message nor a quit waits.
inline bool message_queue_empty(const MessageQueue &q) { return q.messages.empty() && !q.quit_posted; }
// How many are waiting, a posted quit counted.
inline int message_queue_count(const MessageQueue &q) { return int(q.messages.size()) + (q.quit_posted ? 1 : 0); }

// The next message, left in the queue: 1, or 0 when the queue is empty.
int message_queue_peek(const MessageQueue &q, PlatformMessage *out);
// Takes the next message out; {MSG_NONE, 0} when the queue is empty.
void message_queue_take(MessageQueue *q, PlatformMessage *out);
