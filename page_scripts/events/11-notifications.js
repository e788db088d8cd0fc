
// ---- Notifications and the badge ---------------------------------------------------------------
// The page's Notification class and navigator.setAppBadge / clearAppBadge become native
// notifications and the launcher badge, through the commands send_notification,
// close_notification and the four badge commands. Installed at document start, so that a site's
// feature detection finds the bridges. All state lives in the installer's scope; the page sees
// only window.Notification, window.__vekkNotificationClick and the two navigator functions.
function installNotifications() {
  'use strict';
  var shell = window.__SHELL__;
  if (!shell || typeof shell.invoke !== 'function' || typeof EventTarget !== 'function' ||
      typeof Event !== 'function') {
    return;
  }

  var FOCUS_CLICK_WINDOW_MS = 60000;
  var MAX_TRACKED_NOTIFICATIONS = 200;

  var permVal = 'granted';
  var pageManagedBadge = false;
  var autoBadgeActive = false;
  var liveNotifications = new Map();
  var notifSeq = 0;
  var pendingFocusClick = null;
  var interactionSeq = 0;

  function invoke(command, args) {
    return shell.invoke(command, args);
  }

  function ignore() {}

  function dispatch(notification, type) {
    notification.dispatchEvent(new Event(type));
  }

  function withdraw(id) {
    invoke('close_notification', {id: id}).catch(function(error) {
      console.warn('[Vekk] Failed to withdraw notification:', error);
    });
  }

  // Forgets a live notification, withdraws it natively and tells the page in a later task, so
  // that a close handler raising a notification with the same tag never runs inside the
  // constructor that is replacing this one.
  function closeLive(notification) {
    if (liveNotifications.get(notification._id) !== notification) return;
    liveNotifications.delete(notification._id);
    withdraw(notification._id);
    setTimeout(guard(function() {
      dispatch(notification, 'close');
    }),
        0);
  }

  // The desktop closed a live notification without the page's asking (the user dismissed it):
  // it is no longer live, and the page hears "close" as it does after close().
  function closedByDesktop(id) {
    var notification = liveNotifications.get(id);
    if (!notification) return;
    liveNotifications.delete(id);
    if (pendingFocusClick && pendingFocusClick.id === id) pendingFocusClick = null;
    dispatch(notification, 'close');
  }

  function clickLive(id) {
    var notification = liveNotifications.get(id);
    if (!notification) return;
    pendingFocusClick = null;
    dispatch(notification, 'click');
  }

  function optionOr(value, fallback) {
    return value === null || value === undefined ? fallback : value;
  }

  // The engine's event target, or, where it cannot be constructed, a document fragment made into
  // the subclass: a fragment carries real event state.
  var Base = EventTarget;
  try {
    new EventTarget();
  } catch (e) {
    Base = function() {
      var target = document.createDocumentFragment();
      Object.setPrototypeOf(target, new.target.prototype);
      return target;
    };
    Base.prototype = Object.create(EventTarget.prototype);
    Base.prototype.constructor = Base;
  }

  class VekkNotification extends Base {
    constructor(title, options) {
      super();
      var o = options === null || options === undefined ? {} : options;
      this.title = title === undefined ? '' : String(title);
      this.body = optionOr(o.body, '');
      this.tag = optionOr(o.tag, '');
      this.data = optionOr(o.data, null);
      this.dir = optionOr(o.dir, 'auto');
      this.lang = optionOr(o.lang, '');
      this.silent = optionOr(o.silent, false);
      this.requireInteraction = optionOr(o.requireInteraction, false);
      this.timestamp = optionOr(o.timestamp, Date.now());
      var icon = o.icon || '';
      if (typeof icon === 'string' && icon.charAt(0) === '/') icon = location.origin + icon;
      this.icon = icon;
      notifSeq += 1;
      var id = 'vekk-' + notifSeq + '-' + Math.random().toString(36).substring(2, 10);
      Object.defineProperty(this, '_id', {value: id, enumerable: false, writable: false});
      Object.defineProperty(this, '_handlers', {value: {}, enumerable: false, writable: true});

      if (this.tag !== '') {
        var self = this;
        var sameTag = [];
        liveNotifications.forEach(function(other) {
          if (other !== self && other.tag === self.tag) sameTag.push(other);
        });
        sameTag.forEach(closeLive);
      }
      liveNotifications.set(id, this);
      while (liveNotifications.size > MAX_TRACKED_NOTIFICATIONS) {
        closeLive(liveNotifications.values().next().value);
      }

      var background = true;
      try {
        background = !document.hasFocus();
      } catch (e) {
        background = true;
      }
      var raisedAt = Date.now();
      var interactionsAtRaise = interactionSeq;
      var seqAtRaise = notifSeq;
      // Cleared now, not when the reply comes: replies may arrive in any order.
      pendingFocusClick = null;

      var notification = this;
      invoke('send_notification', {
        params: {id: id, title: this.title, body: this.body, icon: this.icon, silent: this.silent}
      })
          .then(
              function(reply) {
                if (liveNotifications.get(id) !== notification) {
                  // Closed or replaced meanwhile; the delivery may have come after the withdrawal.
                  withdraw(id);
                  return;
                }
                var unread = interactionSeq === interactionsAtRaise;
                if (reply && reply.suppressed) {
                  liveNotifications.delete(id);
                  if (pendingFocusClick && pendingFocusClick.id === id) pendingFocusClick = null;
                  // Another window raised the badge for this message; the next interaction here
                  // clears it.
                  if (unread && !pageManagedBadge) autoBadgeActive = true;
                  return;
                }
                if (unread && seqAtRaise === notifSeq && background &&
                    !(reply && reply.nativeClick)) {
                  pendingFocusClick = {id: id, at: raisedAt};
                }
                dispatch(notification, 'show');
                if (unread && !pageManagedBadge) {
                  autoBadgeActive = true;
                  invoke('increment_dock_badge').catch(ignore);
                }
              },
              function() {
                if (liveNotifications.get(id) !== notification) return;
                liveNotifications.delete(id);
                dispatch(notification, 'error');
              });
    }

    close() {
      closeLive(this);
    }

    static get permission() {
      return permVal;
    }

    static set permission(value) {
      permVal = value;
    }

    static requestPermission(callback) {
      if (typeof callback === 'function') callback(permVal);
      return Promise.resolve(permVal);
    }
  }

  ['click', 'close', 'show', 'error'].forEach(function(type) {
    Object.defineProperty(VekkNotification.prototype, 'on' + type, {
      configurable: true,
      enumerable: true,
      get: function() {
        return this._handlers[type] || null;
      },
      set: function(handler) {
        var previous = this._handlers[type];
        if (previous) this.removeEventListener(type, previous);
        if (typeof handler === 'function') {
          this._handlers[type] = handler;
          this.addEventListener(type, handler);
        } else {
          delete this._handlers[type];
        }
      }
    });
  });

  // A click or key press in the page (also one the page makes itself) means the user is here: it
  // ends the focus approximation and clears the badge that notifications raised.
  function clearAutoBadge() {
    interactionSeq += 1;
    pendingFocusClick = null;
    if (!pageManagedBadge && autoBadgeActive) {
      autoBadgeActive = false;
      invoke('clear_dock_badge').catch(ignore);
    }
  }

  // Where no click report exists (the notification service), a window focus shortly after a
  // notification raised in the background is taken as its click.
  function onWindowFocus() {
    interactionSeq += 1;
    var candidate = pendingFocusClick;
    pendingFocusClick = null;
    if (candidate && Date.now() - candidate.at <= FOCUS_CLICK_WINDOW_MS) clickLive(candidate.id);
  }

  function badgeCall(command, args) {
    return invoke(command, args).then(ignore, ignore);
  }

  function setAppBadge(count) {
    if (count === undefined) {
      pageManagedBadge = true;
      autoBadgeActive = false;
      return badgeCall('set_dock_badge_label', {label: '\u2022'});
    }
    if (typeof count !== 'number' || !isFinite(count)) {
      return Promise.reject(new TypeError('Badge count must be a finite number.'));
    }
    var whole = Math.floor(count);
    if (whole >= 1) {
      pageManagedBadge = true;
      autoBadgeActive = false;
      return badgeCall('set_dock_badge', {count: Math.min(whole, 99999)});
    }
    pageManagedBadge = false;
    autoBadgeActive = false;
    return badgeCall('clear_dock_badge');
  }

  function clearAppBadge() {
    pageManagedBadge = false;
    autoBadgeActive = false;
    return badgeCall('clear_dock_badge');
  }

  document.addEventListener('click', guard(clearAutoBadge), true);
  document.addEventListener('keydown', guard(clearAutoBadge), true);
  window.addEventListener('focus', guard(onWindowFocus));

  function define(target, name, value) {
    try {
      Object.defineProperty(target, name, {value: value, configurable: true, writable: true});
    } catch (e) {
      // A property the page made unconfigurable keeps the page's value.
    }
  }

  define(window, 'Notification', VekkNotification);
  define(window, '__vekkNotificationClick', clickLive);
  // Native code reports a click and a dismissal through the reserved object, which a site's own
  // global of the same name leaves alone.
  reserved.notificationClick = clickLive;
  reserved.notificationClosed = closedByDesktop;
  define(navigator, 'setAppBadge', setAppBadge);
  define(navigator, 'clearAppBadge', clearAppBadge);
}
