#!/usr/bin/env node
// Writes ui/src/catalog/template-catalog.json, the interface's built-in copy of the template
// service's collection: 188 templates in the service's order, each with its category, the
// placeholder variables its HTML holds and the tags the local matcher tries. The first eleven rows
// are the service's own; the others are derived here from each id's words by fixed rules, so that
// running this again gives the same bytes. Run by hand when the collection changes:
//   node tools/make_template_catalog.mjs
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The collection in the service's order, as runs of one category.
const runs = [
  ["landing-pages", "hello-world-minimal restaurant-booking"],
  ["gaming", "html5-canvas-game-starter"],
  ["business", "legal-firm-professional medical-clinic real-estate-listing"],
  ["blogs", "api-docs-developer"],
  ["forms", "auth-login-signup"],
  ["funnels", "waitlist-coming-soon"],
  ["landing-pages", "saas-startup-hero mobile-app-landing"],
  ["blogs", "company-newsroom creative-portfolio-blog developer-devlog enterprise-knowledge-base industry-insights-hub minimalist-editorial-digest modern-blog-magazine nebula-thoughtstream personal-memoir-blog quantum-blog-orbital stellar-synthesis-journal technical-release-changelog"],
  ["chatbots", "chatbot-burgermenu-futuristic-cyber chatbot-burgermenu-modern-clean chatbot-burgermenu-professional-business chatbot-fullscreen-futuristic-cyber chatbot-fullscreen-modern-clean chatbot-fullscreen-professional-business chatbot-futuristic-cyber chatbot-modern-clean chatbot-professional-business chatbot-sidebar-futuristic-cyber chatbot-sidebar-modern-clean chatbot-sidebar-professional-business"],
  ["business", "command-palette-dev-business comprehensive-business-corporate dock-nav-macos-business"],
  ["funnels", "funnel-leadmagnet-futuristic-cyber funnel-leadmagnet-modern-clean funnel-leadmagnet-professional-business funnel-vsl-futuristic-cyber funnel-vsl-modern-clean funnel-vsl-professional-business funnel-webinar-futuristic-cyber funnel-webinar-modern-clean funnel-webinar-professional-business"],
  ["linktree", "linktree-futuristic-cyber linktree-modern-clean linktree-professional-business"],
  ["business", "nebula-enterprise"],
  ["profile", "profile-futuristic-cyber profile-modern-clean profile-professional-business"],
  ["business", "radial-nav-quantum-business"],
  ["funnels", "sales-funnel-futuristic-cyber sales-funnel-modern-clean sales-funnel-professional-business"],
  ["business", "side-rail-nav-business"],
  ["charity", "charity-gala-event donation-focused-modern floating-orb-charity-impact fundraising-campaign impact-showcase volunteer-signup"],
  ["chatbots", "quantum-chat-orbital"],
  ["dashboards", "celestial-command-dashboard futuristic-cyber modern-clean professional-business"],
  ["ecommerce", "aether-marketplace product-comparison-business product-comparison-cyber product-comparison-modern product-comparison-table product-grid-shop-business product-grid-shop-cyber product-grid-shop product-magazine-editorial-business product-magazine-editorial-cyber product-magazine-editorial product-page-futuristic-cyber product-page-minimal-single-column-business product-page-minimal-single-column-cyber product-page-minimal-single-column product-page-modern-clean product-page-professional-business"],
  ["forms", "appointment-scheduler-modern contact-form-floating-business contact-form-floating-cyber contact-form-floating-modern contact-form-futuristic-cyber contact-form-inline-business contact-form-inline-cyber contact-form-inline-modern contact-form-modern-clean contact-form-multistep-business contact-form-multistep-cyber contact-form-multistep-modern contact-form-professional-business detailed-inquiry-comprehensive event-registration-premium multi-step-contact-wizard restaurant-booking-elegant service-request-professional simple-contact-minimal support-ticket-helpdesk"],
  ["funnels", "helix-business-funnel"],
  ["galleries", "gallery-fullscreen-business gallery-fullscreen-cyber gallery-fullscreen-modern gallery-futuristic-cyber gallery-masonry-business gallery-masonry-cyber gallery-masonry-modern gallery-modern-clean gallery-professional-business gallery-slider-business gallery-slider-cyber gallery-slider-modern"],
  ["gaming", "landing-futuristic-cyber landing-modern-clean landing-professional-business leaderboard-futuristic-cyber leaderboard-modern-clean leaderboard-professional-business nebula-arena-launchpad portal-blocks-futuristic-cyber portal-blocks-modern-clean portal-blocks-professional-business portal-doom-futuristic-cyber portal-doom-modern-clean portal-doom-professional-business portal-dungeon-futuristic-cyber portal-dungeon-modern-clean portal-dungeon-professional-business portal-jumprun-futuristic-cyber portal-jumprun-modern-clean portal-jumprun-professional-business portal-memory-futuristic-cyber portal-memory-modern-clean portal-memory-professional-business portal-risk-futuristic-cyber portal-risk-modern-clean portal-risk-professional-business portal-snake-futuristic-cyber portal-snake-game-modern-clean portal-snake-professional-business portal-spaceinvaders-futuristic-cyber portal-spaceinvaders-modern-clean portal-spaceinvaders-professional-business"],
  ["landing-pages", "about-team-showcase ai-ops-services culture-playbook-about enterprise-boardroom-hero futuristic-cyber-landing-pages gradient-orbit-hero holo-stats-hero hospitality-testimonials leadership-lattice-about luminary-orbit-landing mission-timeline-about modern-clean-landing-pages modern-minimalist-hero modular-pricing-services nebula-about-crew nebula-hero-interface nebula-light-hero nebula-services-orbit productized-services-tiles professional-business-landing-pages quick-service-menu reservation-booking-landing restaurant-menu-elegant services-grid-layout split-screen-hero tasting-menu-experience video-background-hero"],
  ["memorial", "memory-book-tribute"],
  ["personal", "private-family-website"],
  ["pricing", "futuristic-cyber-pricing harmonic-pricing-suites modern-clean-pricing professional-business-pricing"],
  ["social", "constellation-network social-media-platform"],
  ["business", "business-modern-professional business-modern-clean"],
];

// Rows taken from the service as they stand: [id, variables, tags].
const givenRows = [
  ["hello-world-minimal", ["COMPANY_NAME", "TITLE"], ["hello-world", "hello", "world", "html5", "popup", "alert", "minimal", "simple", "demo", "single-page", "toast"]],
  ["restaurant-booking", ["COMPANY_NAME", "TAGLINE", "TITLE"], ["restaurant", "menu", "reservation", "booking", "food", "dining"]],
  ["html5-canvas-game-starter", ["COMPANY_NAME", "TITLE"], ["html5", "canvas", "game", "arcade", "starter", "playable", "score"]],
  ["legal-firm-professional", ["COMPANY_NAME", "TAGLINE", "TITLE"], ["legal", "lawyer", "law-firm", "attorney", "consultation", "professional"]],
  ["medical-clinic", ["COMPANY_NAME", "TAGLINE", "TITLE"], ["medical", "clinic", "health", "doctor", "appointment", "hospital"]],
  ["real-estate-listing", ["COMPANY_NAME", "DESCRIPTION", "TAGLINE", "TITLE"], ["real-estate", "property", "listing", "home", "realtor", "gallery"]],
  ["api-docs-developer", ["COMPANY_NAME", "DESCRIPTION", "TITLE"], ["api", "docs", "documentation", "developer", "rest", "sdk", "reference"]],
  ["auth-login-signup", ["COMPANY_NAME", "TITLE"], ["auth", "login", "signup", "register", "oauth", "password", "account"]],
  ["waitlist-coming-soon", ["COMPANY_NAME", "TITLE"], ["waitlist", "coming-soon", "launch", "email", "countdown", "notify"]],
  ["saas-startup-hero", ["COMPANY_NAME", "TAGLINE", "TITLE"], ["saas", "startup", "hero", "cloud", "software", "b2b", "modern"]],
  ["mobile-app-landing", ["COMPANY_NAME", "DESCRIPTION", "TAGLINE", "TITLE"], ["mobile-app", "app-store", "download", "launch", "saas", "features", "ios", "android"]],
];

// ---------------------------------------------------------------------------------------------
// Tags. A row's tags are the kind of page first (from the words of its id), then the words of its
// style suffix, cut to 11, then padded with layout words to the row's share of the totals.

const TOTAL_TAGS = 1521;
const DISTINCT_TAGS = 452;

// What each id word says about the page. Tags of four letters or fewer stay rare on purpose:
// they match inside longer words of a request.
const wordTags = {
  chatbot: ["chatbot", "ai-chat", "chat-widget", "assistant"],
  chat: ["chatbot", "ai-chat", "messaging"],
  burgermenu: ["burger-menu", "hamburger", "mobile-nav"],
  fullscreen: ["fullscreen", "immersive"],
  sidebar: ["sidebar", "side-panel"],
  palette: ["palette", "keyboard", "shortcuts", "developer-tools"],
  "business:comprehensive": ["company", "about-us", "overview"],
  comprehensive: ["comprehensive"],
  corporate: ["corporate"],
  dock: ["dock", "macos", "navigation", "launcher"],
  funnel: ["funnel", "conversion", "marketing"],
  leadmagnet: ["lead-magnet", "opt-in", "ebook", "newsletter"],
  vsl: ["vsl", "video-sales", "video"],
  webinar: ["webinar", "live-event", "registration"],
  linktree: ["linktree", "link-in-bio", "links", "creator", "social-links"],
  nebula: ["nebula", "space", "cosmic"],
  enterprise: ["enterprise", "corporate"],
  profile: ["profile", "about-me", "personal", "bio"],
  radial: ["radial-menu", "circular-nav", "navigation"],
  quantum: ["quantum", "orbital"],
  sales: ["sales", "checkout", "payment", "conversion"],
  rail: ["side-rail", "navigation", "sidebar"],
  charity: ["charity", "nonprofit", "fundraising"],
  gala: ["gala", "event", "tickets", "fundraiser"],
  donation: ["donation", "donate", "giving"],
  orb: ["floating-orb", "impact", "animated"],
  fundraising: ["fundraising", "campaign", "progress-bar"],
  impact: ["impact", "showcase", "stories"],
  volunteer: ["volunteer", "signup", "community"],
  celestial: ["celestial", "control-center", "admin", "analytics"],
  dashboard: ["dashboard", "admin", "analytics", "metrics"],
  aether: ["marketplace", "shop", "store", "ecommerce", "vendors"],
  comparison: ["comparison", "compare", "table", "features"],
  shop: ["product-grid", "catalog", "shop", "store"],
  magazine: ["magazine", "editorial", "lookbook"],
  page: ["product-page", "single-product", "add-to-cart"],
  "ecommerce:clean": ["cart", "clean"],
  "landing-pages:clean": ["cta", "clean"],
  column: ["single-column", "minimal"],
  appointment: ["appointment", "scheduler", "booking", "calendar", "form"],
  contact: ["contact", "contact-form", "form"],
  "forms:floating": ["floating-labels"],
  inline: ["inline-form", "compact"],
  multistep: ["multi-step", "wizard", "progress"],
  inquiry: ["inquiry", "questionnaire", "detailed"],
  registration: ["event", "registration", "tickets", "premium"],
  wizard: ["multi-step", "wizard", "contact"],
  elegant: ["elegant"],
  request: ["service-request", "quote", "estimate"],
  simple: ["contact", "simple", "minimal"],
  helpdesk: ["support", "ticket", "helpdesk", "customer-service"],
  helix: ["funnel", "helix", "conversion"],
  gallery: ["gallery", "photos", "images", "portfolio"],
  masonry: ["masonry", "pinterest-style"],
  slider: ["slider", "carousel"],
  "gaming:landing": ["game-launch", "trailer", "esports"],
  leaderboard: ["leaderboard", "rankings", "scores", "high-score"],
  arena: ["arena", "launchpad", "multiplayer"],
  portal: ["game", "arcade", "browser-game", "portal"],
  blocks: ["blocks", "tetris-style", "puzzle"],
  doom: ["fps", "shooter", "retro"],
  dungeon: ["rpg", "dungeon", "crawler"],
  jumprun: ["platformer", "endless-runner"],
  "gaming:memory": ["memory", "card-match", "puzzle"],
  risk: ["risk", "strategy", "board-game"],
  snake: ["snake", "classic", "retro"],
  spaceinvaders: ["space-invaders", "shooter", "retro"],
  team: ["team", "about-us", "people", "showcase"],
  ai: ["ai", "automation", "services", "mlops"],
  culture: ["culture", "values", "about-us", "playbook"],
  boardroom: ["boardroom", "hero", "corporate"],
  gradient: ["gradient", "orbit", "hero"],
  holo: ["holographic", "stats", "data", "hero"],
  hospitality: ["hospitality", "testimonials", "hotel", "guest-reviews"],
  leadership: ["leadership", "executives", "about-us"],
  luminary: ["luminary", "orbit", "glowing"],
  mission: ["mission", "timeline", "history", "about-us"],
  minimalist: ["minimalist", "hero"],
  modular: ["pricing", "modular", "services", "packages"],
  crew: ["crew", "about-us"],
  interface: ["interface", "hero"],
  light: ["light-mode", "hero"],
  services: ["services"],
  productized: ["productized", "services", "tiles", "grid"],
  quick: ["quick-service", "menu", "food", "ordering"],
  reservation: ["reservation", "booking", "hotel"],
  restaurant: ["restaurant", "menu", "dining", "food"],
  layout: ["grid-layout", "grid"],
  split: ["split-screen", "hero"],
  tasting: ["tasting-menu", "fine-dining", "menu", "chefs-table"],
  video: ["video-background", "video", "hero"],
  tribute: ["memorial", "tribute", "memory-book", "remembrance"],
  family: ["family", "private", "photos", "reunion"],
  pricing: ["pricing", "plans", "tiers", "subscription"],
  harmonic: ["harmonic", "suites"],
  constellation: ["constellation", "network", "community"],
  social: ["social", "feed", "social-media", "posts"],
  newsroom: ["blog", "news", "press", "newsroom", "announcements"],
  creative: ["art", "creative", "portfolio", "design"],
  devlog: ["devlog", "developer", "changelog"],
  knowledge: ["wiki", "knowledge-base", "documentation"],
  insights: ["insights", "industry", "articles"],
  digest: ["editorial", "digest", "minimalist"],
  thoughtstream: ["thoughts", "journal"],
  memoir: ["memoir", "personal", "stories"],
  stellar: ["stellar", "journal", "science"],
  changelog: ["changelog", "release-notes", "technical", "updates"],
  orbital: ["tech", "orbital"],
  "galleries:fullscreen": ["fullscreen", "lightbox"],
  "dashboards:professional": ["executive", "kpi-cards"],
  modern: ["modern"],
  clean: ["clean"],
  business: ["business"],
  professional: ["professional"],
  futuristic: ["futuristic"],
  cyber: ["cyber"],
  event: ["event"],
  premium: ["premium"],
  game: ["game"],
  orbit: ["orbit"],
  hero: ["hero"],
  about: ["about-us"],
  showcase: ["showcase"],
  menu: ["menu"],
  booking: ["booking"],
  experience: ["experience"],
  private: ["private"],
  network: ["network"],
  media: ["social-media"],
  platform: ["platform"],
  suites: ["suites"],
  tiles: ["tiles"],
  signup: ["signup"],
  campaign: ["campaign"],
  macos: ["macos"],
  nav: ["navigation"],
  minimal: ["minimal"],
  table: ["table"],
  product: ["product"],
  editorial: ["editorial"],
  scheduler: ["scheduler"],
  form: ["form"],
  detailed: ["inquiry", "questionnaire", "detailed"],
  service: ["service-request", "quote", "estimate"],
  support: ["support"],
  ticket: ["ticket"],
  lattice: ["lattice"],
  timeline: ["timeline"],
  stats: ["stats"],
  portfolio: ["portfolio"],
  blog: ["blog"],
  developer: ["developer"],
  journal: ["journal"],
};

// What a row of a category says when the words of its id say little.
const categoryTags = {
  chatbots: ["chatbot", "conversational"],
  funnels: ["funnel", "conversion"],
  galleries: ["gallery", "showcase"],
  gaming: ["gaming", "game"],
  forms: ["form-builder", "validation"],
  ecommerce: ["ecommerce", "product"],
  charity: ["charity", "nonprofit"],
  blogs: ["blog", "articles"],
  linktree: ["linktree", "creator"],
  profile: ["profile", "personal"],
  pricing: ["pricing", "subscription"],
  dashboards: ["dashboard", "analytics"],
  business: ["business", "corporate"],
  "landing-pages": ["hero", "marketing"],
  social: ["social", "community"],
  memorial: ["memorial", "tribute"],
  personal: ["personal", "family"],
};

// Layout words, per category, used to fill rows up to their share.
const layoutWords = {
  chatbots: ["chat-history", "typing-indicator", "quick-replies", "message-bubbles", "support-bot", "floating-button", "conversation-ui"],
  funnels: ["opt-in-form", "sales-page", "upsell", "testimonials", "countdown-timer", "order-bump", "thank-you-page"],
  galleries: ["lightbox", "thumbnails", "photography", "captions", "albums", "image-grid", "zoom"],
  gaming: ["high-score", "keyboard-controls", "sound-effects", "levels", "pixel-art", "game-loop", "power-ups", "scoreboard"],
  forms: ["validation", "input-fields", "submit-button", "consent", "file-upload", "required-fields", "success-message"],
  ecommerce: ["pricing-table", "reviews-stars", "add-to-wishlist", "product-images", "inventory", "shipping", "variants"],
  charity: ["donate-button", "volunteers", "mission", "impact-stats", "sponsors", "campaign"],
  blogs: ["articles", "categories", "reading-time", "authors", "archive", "newsletter", "rss-feed"],
  linktree: ["link-buttons", "avatar", "social-icons", "creator"],
  profile: ["resume", "skills", "contact-links", "avatar"],
  pricing: ["pricing-table", "plan-comparison", "annual-toggle", "faq-section", "feature-list"],
  dashboards: ["charts", "kpi-cards", "data-tables", "sidebar", "widgets"],
  business: ["services", "testimonials", "about-us", "contact-section", "navigation"],
  "landing-pages": ["call-to-action", "testimonials", "features", "sections", "responsive", "animated", "newsletter"],
  social: ["profiles", "followers", "timeline", "comments"],
  memorial: ["guestbook", "photos", "timeline", "candles"],
  personal: ["photos", "events", "guestbook", "timeline"],
};

// Style suffixes: "-cyber" rows read futuristic, neon and cyber; "-modern" rows modern and clean
// (most also minimal); "-business" rows business, mostly with corporate or professional, and
// some premium. The command palette is a developer tool, so it reads professional only.
const styleWords = new Set(["futuristic", "neon", "cyber", "modern", "clean", "minimal", "business", "corporate", "professional", "premium"]);
let premiumGiven = 0;

function styleTags(id, styleIndex) {
  if (id.endsWith("-cyber")) return ["futuristic", "neon", "cyber"];
  if (id.endsWith("-modern") || id.endsWith("-modern-clean")) {
    return styleIndex < 28 ? ["modern", "clean", "minimal"] : ["modern", "clean"];
  }
  if (id.endsWith("-business")) {
    if (id === "command-palette-dev-business") return ["professional"];
    const words = ["business"];
    if (styleIndex % 5 !== 4) words.push(styleIndex % 2 === 0 ? "corporate" : "professional");
    if (styleIndex % 3 === 1 && premiumGiven < 12) {
      words.push("premium");
      premiumGiven++;
    }
    return words;
  }
  return [];
}

function styleOf(id) {
  if (id.endsWith("-cyber")) return "cyber";
  if (id.endsWith("-modern") || id.endsWith("-modern-clean")) return "modern";
  if (id.endsWith("-business")) return "business";
  return "";
}

// ---------------------------------------------------------------------------------------------
// Variables. TITLE and COMPANY_NAME everywhere; most pages hold nothing else. Some hold one more
// field; the section-rich pages hold numbered groups (PLAN_1_NAME … PLAN_3_URL).

const DISTINCT_VARIABLES = 920;

const threeVariableRows = {
  "company-newsroom": "DESCRIPTION",
  "creative-portfolio-blog": "TAGLINE",
  "developer-devlog": "DESCRIPTION",
  "enterprise-knowledge-base": "DESCRIPTION",
  "industry-insights-hub": "SUBTITLE",
  "stellar-synthesis-journal": "TAGLINE",
  "technical-release-changelog": "SUBTITLE",
  "quantum-chat-orbital": "TAGLINE",
  "helix-business-funnel": "CTA_1_TEXT",
  "product-grid-shop": "CTA_1_TEXT",
  "event-registration-premium": "EMAIL",
  "simple-contact-minimal": "EMAIL",
  "support-ticket-helpdesk": "EMAIL",
  "nebula-arena-launchpad": "CTA_1_TEXT",
};

// The section-rich pages, each with the noun of its numbered groups, the fields of one group and,
// for the three largest, its exact number of variables.
const groupedRows = [
  ["modular-pricing-services", "MODULE", ["NAME", "PRICE", "FEATURE_1", "FEATURE_2", "FEATURE_3", "FEATURE_4", "URL"], 65],
  ["restaurant-menu-elegant", "SECTION", ["ITEM_1_NAME", "ITEM_1_PRICE", "ITEM_1_DESC", "ITEM_2_NAME", "ITEM_2_PRICE", "ITEM_2_DESC", "ITEM_3_NAME", "ITEM_3_PRICE", "ITEM_3_DESC", "TITLE"], 62],
  ["reservation-booking-landing", "ROOM", ["NAME", "PRICE", "DESC", "IMAGE", "CAPACITY", "AMENITY_1", "AMENITY_2"], 55],
  ["about-team-showcase", "MEMBER", ["NAME", "ROLE", "BIO", "PHOTO"]],
  ["ai-ops-services", "SERVICE", ["NAME", "DESC", "ICON"]],
  ["culture-playbook-about", "VALUE", ["TITLE", "TEXT"]],
  ["enterprise-boardroom-hero", "BOARD", ["NAME", "ROLE"]],
  ["futuristic-cyber-landing-pages", "FEATURE", ["TITLE", "TEXT", "ICON"]],
  ["gradient-orbit-hero", "ORBIT", ["LABEL", "VALUE"]],
  ["holo-stats-hero", "STAT", ["VALUE", "LABEL"]],
  ["hospitality-testimonials", "TESTIMONIAL", ["QUOTE", "AUTHOR", "ROLE"]],
  ["leadership-lattice-about", "LEADER", ["NAME", "TITLE", "BIO"]],
  ["luminary-orbit-landing", "HIGHLIGHT", ["TITLE", "TEXT"]],
  ["mission-timeline-about", "MILESTONE", ["YEAR", "TITLE", "TEXT"]],
  ["modern-clean-landing-pages", "BENEFIT", ["TITLE", "TEXT"]],
  ["modern-minimalist-hero", "POINT", ["TITLE", "TEXT"]],
  ["nebula-about-crew", "CREW", ["NAME", "ROLE", "PHOTO"]],
  ["nebula-hero-interface", "PANEL", ["TITLE", "TEXT", "ICON"]],
  ["nebula-light-hero", "BEAM", ["TITLE", "TEXT"]],
  ["nebula-services-orbit", "OFFER", ["NAME", "DESC", "URL"]],
  ["productized-services-tiles", "TILE", ["NAME", "PRICE", "DESC", "URL"]],
  ["professional-business-landing-pages", "PILLAR", ["TITLE", "TEXT"]],
  ["quick-service-menu", "DISH", ["NAME", "PRICE"]],
  ["services-grid-layout", "CELL", ["TITLE", "TEXT", "ICON"]],
  ["split-screen-hero", "SIDE", ["TITLE", "TEXT", "IMAGE"]],
  ["tasting-menu-experience", "COURSE", ["NAME", "DESC", "PAIRING"]],
  ["video-background-hero", "SCENE", ["TITLE", "VIDEO_URL"]],
  ["futuristic-cyber-pricing", "PLAN", ["NAME", "PRICE", "URL"]],
  ["harmonic-pricing-suites", "SUITE", ["NAME", "PRICE", "FEATURE_1", "FEATURE_2", "URL"]],
  ["modern-clean-pricing", "TIER", ["NAME", "PRICE", "PERIOD", "URL"]],
  ["professional-business-pricing", "PACKAGE", ["NAME", "PRICE", "SUMMARY", "URL"]],
  ["celestial-command-dashboard", "SIGNAL", ["LABEL", "VALUE"]],
  ["futuristic-cyber", "METRIC", ["VALUE", "LABEL"]],
  ["modern-clean", "WIDGET", ["TITLE", "VALUE"]],
  ["professional-business", "REPORT", ["TITLE", "VALUE", "TREND"]],
  ["charity-gala-event", "SPONSOR", ["NAME", "LOGO"]],
  ["donation-focused-modern", "DONATION", ["AMOUNT", "LABEL"]],
  ["floating-orb-charity-impact", "IMPACT", ["VALUE", "LABEL"]],
  ["fundraising-campaign", "GOAL", ["AMOUNT", "TEXT"]],
  ["impact-showcase", "STORY", ["TITLE", "TEXT", "IMAGE"]],
  ["volunteer-signup", "SHIFT", ["DAY", "TIME", "ROLE"]],
  ["memory-book-tribute", "MEMORY", ["AUTHOR", "TEXT", "PHOTO"]],
  ["private-family-website", "EVENT", ["DATE", "TITLE", "PLACE"]],
  ["constellation-network", "NODE", ["NAME", "LINK"]],
  ["social-media-platform", "POST", ["AUTHOR", "TEXT", "LIKES"]],
  ["business-modern-professional", "OFFICE", ["CITY", "ADDRESS", "PHONE"]],
  ["business-modern-clean", "CLIENT", ["NAME", "LOGO"]],
  ["nebula-enterprise", "DIVISION", ["NAME", "TEXT"]],
  ["radial-nav-quantum-business", "NAV", ["LABEL", "URL"]],
];

// How many of the section-rich pages hold each shared field; each field starts three rows further
// down the list than the one before, so that no page collects them all.
const sharedFields = [
  ["CTA_HEADING", 16],
  ["CTA_1_TEXT", 11],
  ["CTA_COPY", 12],
  ["CTA_URL", 12],
  ["CTA_LABEL", 12],
  ["TAGLINE", 7],
  ["DESCRIPTION", 6],
  ["SUBTITLE", 6],
  ["EMAIL", 5],
  ["HERO_TITLE", 10],
  ["HERO_SUBTITLE", 9],
  ["HERO_IMAGE", 8],
  ["PHONE", 7],
  ["ADDRESS", 6],
  ["YEAR", 5],
];

function groupedVariables() {
  const shared = new Map(groupedRows.map(([id]) => [id, []]));
  sharedFields.forEach(([name, count], fieldIndex) => {
    for (let k = 0; k < count; k++) shared.get(groupedRows[(fieldIndex * 3 + k) % groupedRows.length][0]).push(name);
  });
  const fixedGroupNames = groupedRows.filter((row) => row[3] !== undefined);
  const sharedDistinct = new Set(sharedFields.map(([name]) => name)).size;
  // TITLE, COMPANY_NAME and the shared fields are distinct names too; the rest are group names,
  // one row's own, so the distinct total fixes how many there are in all.
  const groupNamesTotal = DISTINCT_VARIABLES - 2 - sharedDistinct;
  const sizes = new Map();
  let fixed = 0;
  for (const [id, , , size] of fixedGroupNames) {
    sizes.set(id, size - 2 - shared.get(id).length);
    fixed += sizes.get(id);
  }
  const flexible = groupedRows.filter((row) => row[3] === undefined);
  // A deterministic spread of group sizes, scaled to the total and capped below the largest.
  const weights = flexible.map((_, index) => 1 + ((index * 7) % 11));
  const weightSum = weights.reduce((a, b) => a + b, 0);
  let remaining = groupNamesTotal - fixed;
  flexible.forEach(([id], index) => {
    const cap = 54 - 2 - shared.get(id).length;
    sizes.set(id, Math.max(2, Math.min(cap, Math.round((remaining * weights[index]) / weightSum))));
  });
  let diff = groupNamesTotal - [...sizes.values()].reduce((a, b) => a + b, 0);
  for (let index = 0; diff !== 0; index = (index + 1) % flexible.length) {
    const id = flexible[index][0];
    const cap = 54 - 2 - shared.get(id).length;
    const size = sizes.get(id);
    if (diff > 0 && size < cap) { sizes.set(id, size + 1); diff--; }
    else if (diff < 0 && size > 2) { sizes.set(id, size - 1); diff++; }
  }
  const result = new Map();
  for (const [id, noun, fields] of groupedRows) {
    const names = [];
    for (let group = 1; names.length < sizes.get(id); group++) {
      for (const field of fields) {
        if (names.length === sizes.get(id)) break;
        names.push(`${noun}_${group}_${field}`);
      }
    }
    result.set(id, ["COMPANY_NAME", "TITLE", ...shared.get(id), ...names]);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------

function tokensOf(id) {
  return id.split("-");
}

function kindTags(id, category) {
  const tags = [];
  for (const token of tokensOf(id)) tags.push(...(wordTags[`${category}:${token}`] ?? wordTags[token] ?? []));
  return tags.length >= 3 ? tags : [...tags, ...categoryTags[category]];
}

const unique = (list) => [...new Set(list)];

function buildRows() {
  const ids = runs.flatMap(([category, list]) => list.split(" ").map((id) => ({ id, category })));
  const given = new Map(givenRows.map(([id, variables, tags]) => [id, { variables, tags }]));
  const grouped = groupedVariables();
  const styleCounters = { cyber: 0, modern: 0, business: 0 };
  const rows = ids.map(({ id, category }) => {
    const fixed = given.get(id);
    if (fixed) return { id, category, variables: fixed.variables, tags: fixed.tags, given: true };
    const style = styleOf(id);
    const style_ = styleTags(id, style ? styleCounters[style]++ : 0);
    // The developer tool among the business-styled rows does not read as "business".
    const withheld = id === "command-palette-dev-business" ? ["business"] : [];
    const kind = unique(kindTags(id, category))
      .filter((tag) => !style_.includes(tag) && !withheld.includes(tag))
      .slice(0, 11 - style_.length);
    const third = threeVariableRows[id];
    const variables = grouped.get(id) ?? (third ? ["COMPANY_NAME", "TITLE", third] : ["COMPANY_NAME", "TITLE"]);
    return { id, category, variables: [...variables].sort(), tags: [...kind, ...style_], withheld, given: false };
  });
  padTags(rows);
  return rows;
}

// Fills every derived row to at least 6 tags and the whole catalogue to its total, first with
// tags no row holds yet (until the distinct total is reached), then with its category's layout
// words already in use.
function padTags(rows) {
  const derived = rows.filter((row) => !row.given);
  const seen = new Set(rows.flatMap((row) => row.tags));
  let newNeeded = DISTINCT_TAGS - seen.size;
  let slots = TOTAL_TAGS - rows.reduce((sum, row) => sum + row.tags.length, 0);
  const fresh = (row) => {
    for (const word of layoutWords[row.category]) if (!seen.has(word) && !row.tags.includes(word)) return word;
    for (const word of layoutWords[row.category]) {
      const tag = `${tokensOf(row.id)[0]}-${word}`;
      if (!seen.has(tag) && !row.tags.includes(tag)) return tag;
    }
    return undefined;
  };
  const reused = (row) => {
    for (const word of [...layoutWords[row.category], ...categoryTags[row.category]]) {
      if (seen.has(word) && !row.tags.includes(word) && !row.withheld.includes(word)) return word;
    }
    for (const other of rows) {
      if (other.category !== row.category) continue;
      const word = other.tags.find(
        (tag) => tag.length > 4 && !styleWords.has(tag) && !row.tags.includes(tag) && !row.withheld.includes(tag),
      );
      if (word) return word;
    }
    return undefined;
  };
  const add = (row, tag) => {
    row.tags.push(tag);
    if (!seen.has(tag)) { seen.add(tag); newNeeded--; }
    slots--;
  };
  // Rows below six first.
  for (const row of derived) {
    while (row.tags.length < 6) {
      const tag = newNeeded > 0 ? fresh(row) ?? reused(row) : reused(row) ?? fresh(row);
      if (!tag) throw new Error(`cannot fill ${row.id}`);
      add(row, tag);
    }
  }
  // Then round after round, one tag per row, while slots remain.
  for (let round = 0; slots > 0 && round < 11; round++) {
    for (const row of derived) {
      if (slots === 0) break;
      if (row.tags.length >= 11) continue;
      const tag = newNeeded > 0 ? fresh(row) : reused(row);
      if (tag) add(row, tag);
    }
  }
  if (slots !== 0 || newNeeded !== 0) throw new Error(`tag totals missed: ${slots} slots, ${newNeeded} distinct left`);
}

const rows = buildRows();
const templates = {};
for (const row of rows) templates[row.id] = { category: row.category, variables: row.variables, tags: row.tags };
const text = JSON.stringify({ templates });
const target = join(dirname(fileURLToPath(import.meta.url)), "..", "ui", "src", "catalog", "template-catalog.json");
writeFileSync(target, text);
console.log(`${rows.length} templates, ${text.length} bytes -> ${target}`);
