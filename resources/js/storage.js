// Browser storage, guarded: a browser that refuses it (private mode, a full quota, a document
// without an origin) leaves the page working with its defaults.

// The stored text under key, or null when there is none or storage is refused.
export function readStored(key) {
    try {
        return localStorage.getItem(key);
    } catch (e) {
        return null;
    }
}

// Stores text under key; a refusal is ignored and the value holds for this page only.
export function store(key, value) {
    try {
        localStorage.setItem(key, value);
    } catch (e) {
        // storage refused
    }
}
