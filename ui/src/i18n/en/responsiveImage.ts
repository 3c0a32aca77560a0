// English texts of the "responsiveImage" area (keys without the area prefix).
export default {
  title: 'Responsive Images',
  description: 'Upload different images per screen size. Sizes without a custom image use the default.',
  default: 'Default',
  changeDefault: 'Change default image...',
  uploadDefault: 'Upload default image...',
  upload: 'Upload',
  replace: 'Replace',
  removeCustom: 'Remove custom image',
  cancel: 'Cancel',
  save: 'Save',
} satisfies Record<string, string>;
