// Main page script. Its sections (this file to 99-end.js) are joined in file-name order into one
// script that runs at document start in the main frame. The sections are the body of one
// function, so their names stay in its closure: a site's own top-level names never clash with
// them, and the scripts call each other through the references captured here, before any script
// of the site has run. The sections between this one and the set-up (12-setup.js) only declare,
// each for one behaviour; the set-up installs the behaviours in order. What native code and the
// later scripts call by name is put on the reserved object at the end (99-end.js).
(function () {
const reserved = window.__VEKK__;
if (!reserved || !reserved.auth || reserved.started.events) return;
reserved.started.events = true;

const pageConfig = reserved.config;
const guard = reserved.helpers.guard;
const normalizePopupUrl = reserved.helpers.normalizePopupUrl;
const createInternalUrlMatcher = reserved.helpers.createInternalUrlMatcher;
const handleProtocolLinkClick = reserved.helpers.handleProtocolLinkClick;
const eventLink = reserved.helpers.eventLink;
const isLinkActivation = reserved.helpers.isLinkActivation;
const setLinkTarget = reserved.helpers.setLinkTarget;
const isAuthLink = reserved.auth.isAuthLink;
const isAuthPopup = reserved.auth.isAuthPopup;
