// Outline icons on a 24-unit view box, drawn with the current text colour.
import { splitProps, type JSX } from 'solid-js';

export interface IconProps extends JSX.SvgSVGAttributes<SVGSVGElement> {
  /** Width and height in pixels or any CSS length; 1 em (the text size) unless given. */
  size?: number | string;
}

export type IconComponent = (props: IconProps) => JSX.Element;

function icon(paths: JSX.Element | (() => JSX.Element)): IconComponent {
  return (props) => {
    const [own, rest] = splitProps(props, ['size', 'class']);
    const size = () => own.size ?? '1em';
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width="1.75"
        stroke-linecap="round"
        stroke-linejoin="round"
        width={size()}
        height={size()}
        class={`shrink-0 ${own.class ?? ''}`}
        aria-hidden="true"
        {...rest}
      >
        {typeof paths === 'function' ? paths() : paths}
      </svg>
    );
  };
}

export const IconSearch = icon(() => (
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="m20 20-3.5-3.5" />
  </>
));
export const IconCheck = icon(() => <path d="m5 12.5 4.5 4.5L19 7.5" />);
export const IconX = icon(() => <path d="M6 6l12 12M18 6 6 18" />);
export const IconAlertTriangle = icon(() => (
  <>
    <path d="M10.3 4.1 2.6 17.5A2 2 0 0 0 4.3 20.5h15.4a2 2 0 0 0 1.7-3L13.7 4.1a2 2 0 0 0-3.4 0Z" />
    <path d="M12 9.5v4M12 17h.01" />
  </>
));
export const IconInfo = icon(() => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 11v5M12 8h.01" />
  </>
));
export const IconAlertCircle = icon(() => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 8v4.5M12 16h.01" />
  </>
));
export const IconCheckCircle = icon(() => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="m8.5 12.5 2.5 2.5 4.5-5" />
  </>
));
export const IconChevronLeft = icon(() => <path d="m15 18-6-6 6-6" />);
export const IconChevronRight = icon(() => <path d="m9 18 6-6-6-6" />);
export const IconChevronDown = icon(() => <path d="m6 9 6 6 6-6" />);
export const IconChevronUp = icon(() => <path d="m18 15-6-6-6 6" />);
export const IconChevronsLeft = icon(() => <path d="m11 17-5-5 5-5M18 17l-5-5 5-5" />);
export const IconArrowLeft = icon(() => <path d="M19 12H5M11 18l-6-6 6-6" />);
export const IconPlus = icon(() => <path d="M12 5v14M5 12h14" />);
export const IconMinus = icon(() => <path d="M5 12h14" />);
export const IconTrash = icon(() => (
  <path d="M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3" />
));
export const IconPencil = icon(() => <path d="M4 20h4L18.5 9.5a2.1 2.1 0 0 0-3-3L5 17v3ZM14 7.5l3 3" />);
export const IconSettings = icon(() => (
  <>
    <path d="M10.3 4.3a1.7 1.7 0 0 1 3.4 0 1.7 1.7 0 0 0 2.6 1.1 1.7 1.7 0 0 1 2.3 2.3 1.7 1.7 0 0 0 1.1 2.6 1.7 1.7 0 0 1 0 3.4 1.7 1.7 0 0 0-1.1 2.6 1.7 1.7 0 0 1-2.3 2.3 1.7 1.7 0 0 0-2.6 1.1 1.7 1.7 0 0 1-3.4 0 1.7 1.7 0 0 0-2.6-1.1 1.7 1.7 0 0 1-2.3-2.3 1.7 1.7 0 0 0-1.1-2.6 1.7 1.7 0 0 1 0-3.4 1.7 1.7 0 0 0 1.1-2.6 1.7 1.7 0 0 1 2.3-2.3 1.7 1.7 0 0 0 2.6-1.1Z" />
    <circle cx="12" cy="12" r="3" />
  </>
));
export const IconChart = icon(() => <path d="M4 20V4M4 20h16M8 16v-4M12 16V8M16 16v-6M20 16V6" />);
export const IconUsers = icon(() => (
  <>
    <circle cx="9" cy="8" r="3.5" />
    <path d="M2.5 20a6.5 6.5 0 0 1 13 0M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14.2a6.5 6.5 0 0 1 3.5 5.8" />
  </>
));
export const IconDocument = icon(() => (
  <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8l-5-5ZM14 3v5h5M9 13h6M9 17h6M9 9h1" />
));
export const IconPhoto = icon(() => (
  <>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <circle cx="8.5" cy="9.5" r="1.5" />
    <path d="m21 16-5-5-9 9" />
  </>
));
export const IconDevice = icon(() => (
  <>
    <rect x="6" y="2.5" width="12" height="19" rx="2.5" />
    <path d="M11 18.5h2" />
  </>
));
export const IconDownload = icon(() => <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />);
export const IconUpload = icon(() => <path d="M12 20V9M7 14l5-5 5 5M5 4h14" />);
export const IconExternalLink = icon(() => <path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />);
export const IconCopy = icon(() => (
  <>
    <rect x="8" y="8" width="12" height="12" rx="2" />
    <path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2" />
  </>
));
export const IconRefresh = icon(() => <path d="M20 11a8 8 0 0 0-14.6-4.5L4 8M4 4v4h4M4 13a8 8 0 0 0 14.6 4.5L20 16M20 20v-4h-4" />);
export const IconStar = icon(() => (
  <path d="m12 3.5 2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8-4.3-4.1 5.9-.9L12 3.5Z" />
));
export const IconSparkles = icon(() => (
  <path d="M10 4.5 11.6 9l4.4 1.5-4.4 1.6L10 16.5 8.4 12 4 10.5 8.4 9 10 4.5ZM18 14l.8 2.2L21 17l-2.2.8L18 20l-.8-2.2L15 17l2.2-.8L18 14ZM17 3l.6 1.4L19 5l-1.4.6L17 7l-.6-1.4L15 5l1.4-.6L17 3Z" />
));
export const IconGlobe = icon(() => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" />
  </>
));
export const IconCpu = icon(() => (
  <>
    <rect x="6" y="6" width="12" height="12" rx="2" />
    <path d="M10 10h4v4h-4zM9 2.5V6M15 2.5V6M9 18v3.5M15 18v3.5M2.5 9H6M2.5 15H6M18 9h3.5M18 15h3.5" />
  </>
));
export const IconCloud = icon(() => <path d="M7 18.5a4.5 4.5 0 0 1-.6-9A6 6 0 0 1 18 8.5a4 4 0 0 1-.5 10H7Z" />);
export const IconKeyboard = icon(() => (
  <>
    <rect x="2.5" y="6" width="19" height="12" rx="2" />
    <path d="M6 10h.01M9.5 10h.01M13 10h.01M16.5 10h.01M6 14h.01M18 14h.01M9 14h6" />
  </>
));
export const IconInbox = icon(() => (
  <path d="M3 13h5l1.5 3h5L16 13h5M5.5 5h13L21 13v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-5l2.5-8Z" />
));
export const IconCompass = icon(() => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="m15.5 8.5-2 5-5 2 2-5 5-2Z" />
  </>
));
export const IconRocket = icon(() => (
  <path d="M12 15.5 8.5 12c1.5-4.5 4.5-8 10-8.5-.5 5.5-4 8.5-6.5 12ZM8.5 12H5l2.5-3.5H11M12 15.5V19l3.5-2.5V13M6.5 17.5c-1 1-1.5 3-1.5 3s2-.5 3-1.5" />
));
export const IconHome = icon(() => <path d="M4 10.5 12 4l8 6.5V20h-5v-5.5H9V20H4v-9.5Z" />);

/** A spinning ring; its colour is the current text colour. */
export function Spinner(props: { size?: number | string; class?: string }) {
  const size = () => props.size ?? '1em';
  return (
    <svg
      viewBox="0 0 24 24"
      width={size()}
      height={size()}
      class={`shrink-0 animate-spin ${props.class ?? ''}`}
      fill="none"
      role="status"
      aria-label="Loading"
    >
      <circle cx="12" cy="12" r="9" stroke="currentColor" stroke-opacity="0.25" stroke-width="3" />
      <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" stroke-width="3" stroke-linecap="round" />
    </svg>
  );
}
